/*
 * Runs the reference renderer as a child process, reads its header line, raw pixels and numbers
 * from a pipe, and caches the outcome by scene name, so a failure is remembered too and not
 * retried.
 */
#include "mesa_picture.h"

#include <stdio.h>

#include <map>
#include <utility>

namespace {

bool runMesa(const Scene &scene, Rendering *out, std::string *why) {
  std::string command = std::string(KORA_MESA_REFERENCE) + " " + scene.name;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *why = "cannot start " + command;
    return false;
  }
  int width = 0, height = 0;
  unsigned error = 0;
  size_t count = 0;
  // The newline is taken with fgetc because whitespace in the fscanf format would also swallow
  // leading pixel bytes such as 10 or 32.
  bool ok = fscanf(pipe, "kora-mesa-reference %d %d %u %zu", &width, &height, &error, &count) == 4 &&
            fgetc(pipe) == '\n' && width == kSceneSize && height == kSceneSize;
  out->rgb.resize((size_t)kSceneSize * kSceneSize * 3);
  ok = ok && fread(out->rgb.data(), 1, out->rgb.size(), pipe) == out->rgb.size();
  out->values.resize(ok ? count : 0);
  for (size_t i = 0; ok && i < count; i++) ok = fscanf(pipe, "%f", &out->values[i]) == 1;
  // Reached after failed reads too, so the child is always reaped; a nonzero status rejects even a
  // complete picture.
  int status = pclose(pipe);
  if (!ok || status != 0) {
    *why = command + " did not give a picture (status " + std::to_string(status) + ")";
    return false;
  }
  out->error = error;
  return true;
}

}  // namespace

bool renderWithMesa(const Scene &scene, Rendering *out, std::string *why) {
  static std::map<std::string, std::pair<Rendering, std::string>> done;
  auto found = done.find(scene.name);
  if (found == done.end()) {
    std::pair<Rendering, std::string> result;
    // An empty reason means success below, so a failure must carry some text.
    if (!runMesa(scene, &result.first, &result.second) && result.second.empty()) result.second = "no picture";
    found = done.emplace(scene.name, result).first;
  }
  *out = found->second.first;
  *why = found->second.second;
  return why->empty();
}
