#include "mesa_picture.h"

#include <stdio.h>

bool renderWithMesa(const Scene &scene, Rendering *out, std::string *why) {
  std::string command = std::string(KORA_MESA_REFERENCE) + " " + scene.name;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *why = "cannot start " + command;
    return false;
  }
  int width = 0, height = 0;
  unsigned error = 0;
  size_t count = 0;
  bool ok = fscanf(pipe, "kora-mesa-reference %d %d %u %zu", &width, &height, &error, &count) == 4 &&
            fgetc(pipe) == '\n' && width == kSceneSize && height == kSceneSize;
  std::vector<uint8_t> rgb((size_t)kSceneSize * kSceneSize * 3);
  ok = ok && fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size();
  out->values.resize(ok ? count : 0);
  for (size_t i = 0; ok && i < count; i++) ok = fscanf(pipe, "%f", &out->values[i]) == 1;
  int status = pclose(pipe);
  if (!ok || status != 0) {
    *why = command + " did not give a picture (status " + std::to_string(status) + ")";
    return false;
  }
  out->picture = pictureFromRgb8(width, height, rgb.data());
  out->error = error;
  return true;
}
