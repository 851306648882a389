// Running the command-line programs as a user does (kora-run, kora-board) and reading the PNG
// files they write.
#pragma once

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

inline bool readPng(const std::string &path, Image *image) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = (int)png.width;
  image->height = (int)png.height;
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

// Runs the program of the bin directory with the arguments; returns its exit status and its
// standard output and error.
inline int runTool(const char *program, const std::string &args, std::string *output) {
  std::string route = getenv("KORA_TEST_ROUTE") ? getenv("KORA_TEST_ROUTE") : "native";
  // The program ends like an application that never unloads opengl32: the process-wide objects
  // of the emulated system and the client driver live until exit, which a sanitizer build would
  // report as leaks of the child.
  std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") + (route == "qemu" ? "qemu-i386 " : "") +
                        KORA_BIN_DIR + "/" + program + " " + args + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[256];
  output->clear();
  while (fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The directories tempPath makes, emptied and removed when the test program ends, so a failed
// assertion between writing a file and unlinking it leaves nothing in /tmp either.
inline std::vector<std::string> &madeTempDirs() {
  static std::vector<std::string> *dirs = new std::vector<std::string>;
  return *dirs;
}

inline void removeMadeTempDirs() {
  for (const std::string &dir : madeTempDirs()) {
    if (DIR *d = opendir(dir.c_str())) {
      while (struct dirent *entry = readdir(d))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) unlink((dir + "/" + entry->d_name).c_str());
      closedir(d);
    }
    rmdir(dir.c_str());
  }
  madeTempDirs().clear();
}

inline std::string tempPath(const char *name) {
  char dir[] = "/tmp/kora-run-XXXXXX";
  const char *made = mkdtemp(dir);
  if (!made) return std::string("/tmp/") + name;
  if (madeTempDirs().empty()) atexit(removeMadeTempDirs);
  madeTempDirs().push_back(made);
  return std::string(made) + "/" + name;
}
