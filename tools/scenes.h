// The main job's built-in scenes: plain OpenGL 1.1 programs drawn into the current context.
#pragma once

struct Scene {
  const char *name;
  const char *description;
  void (*draw)(int width, int height);
};

// The scene called `name`, or null.
const Scene *findScene(const char *name);

// All scenes, ending with a null name.
extern const Scene kScenes[];
