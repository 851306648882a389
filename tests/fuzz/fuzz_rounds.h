// The command line shared by the fuzzers that work in rounds, one seed a round:
//   <program> FILE|DIR...             runs the rounds the corpus files name: "seed count" lines,
//                                     and for programs that know shapes, "name word..." lines,
//                                     each a round of exactly that input; "#" starts a comment
//   <program> --seconds N [--seed S] [--limit L]
//                                     random rounds from seed S on until N seconds are up; a round
//                                     that takes longer than L seconds is a hang (fuzz_watchdog.h)
// A round that fails ends the run with status 1; "<program>: seed S" is printed before each
// random round, so that scripts/fuzz.sh can name the finding.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "fuzz_watchdog.h"

// The rounds' random numbers: a 32-bit xorshift, so that a seed gives one sequence on every build.
inline uint32_t FuzzNext(uint32_t *state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

typedef bool (*FuzzRound)(unsigned long seed, unsigned long count);
// A round of one named shape with its words (C notation, 0x for hex); false when it fails or the
// program knows no such shape.
typedef bool (*FuzzShapeRound)(const char *name, const unsigned long *words, int count);

struct FuzzProgram {
  const char *name;
  FuzzRound round;
  unsigned long randomCount;          // the count of a random round
  unsigned long long executions;      // what one random round counts as
  FuzzShapeRound shape;               // null: the corpus holds seed lines only
};

// One corpus line; blank and comment lines run nothing.
inline bool FuzzRunLine(const FuzzProgram &program, char *line, const std::string &path) {
  if (char *comment = strchr(line, '#')) {
    *comment = 0;
  }
  char *token = strtok(line, " \t\r\n");
  if (!token) {
    return true;
  }
  const char *name = nullptr;
  unsigned long words[8];
  int count = 0;
  for (; token; token = strtok(nullptr, " \t\r\n")) {
    char *end;
    unsigned long word = strtoul(token, &end, 0);
    if (*end == 0 && count < 8) {
      words[count++] = word;
    } else if (!name && count == 0) {
      name = token;
    } else {
      fprintf(stderr, "%s: %s: cannot read \"%s\"\n", program.name, path.c_str(), token);
      return false;
    }
  }
  if (!name && count == 2) {
    return program.round(words[0], words[1]);
  }
  if (name && program.shape) {
    return program.shape(name, words, count);
  }
  fprintf(stderr, "%s: %s: a line that is no round\n", program.name, path.c_str());
  return false;
}

inline bool FuzzRunFile(const FuzzProgram &program, const std::string &path) {
  FILE *file = fopen(path.c_str(), "r");
  if (!file) {
    fprintf(stderr, "%s: cannot read %s\n", program.name, path.c_str());
    return false;
  }
  char line[512];
  bool ok = true;
  while (fgets(line, sizeof line, file)) {
    ok = FuzzRunLine(program, line, path) && ok;
  }
  fclose(file);
  return ok;
}

inline bool FuzzRunPath(const FuzzProgram &program, const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    fprintf(stderr, "%s: no such file %s\n", program.name, path.c_str());
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    return FuzzRunFile(program, path);
  }
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  while (dirent *entry = dir ? readdir(dir) : nullptr) {
    if (entry->d_name[0] != '.') {
      names.push_back(path + "/" + entry->d_name);
    }
  }
  if (dir) {
    closedir(dir);
  }
  bool ok = !names.empty();
  for (const std::string &name : names) {
    ok = FuzzRunFile(program, name) && ok;
  }
  return ok;
}

inline int FuzzMain(const FuzzProgram &program, int argc, char **argv) {
  long seconds = -1;
  unsigned long seed = 1;
  unsigned limit = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = atol(argv[++i]);
    } else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
      seed = strtoul(argv[++i], nullptr, 0);
    } else if (!strcmp(argv[i], "--limit") && i + 1 < argc) {
      limit = (unsigned)strtoul(argv[++i], nullptr, 0);
    } else if (!strcmp(argv[i], "--help")) {
      printf("usage: %s FILE|DIR... | %s --seconds N [--seed S] [--limit L]\n", program.name, program.name);
      return 0;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (seconds < 0) {
    bool ok = !paths.empty();
    for (const std::string &path : paths) {
      ok = FuzzRunPath(program, path) && ok;
    }
    printf("%s: corpus %s\n", program.name, ok ? "clean" : "FAILED");
    return ok ? 0 : 1;
  }
  time_t start = time(nullptr), end = start + seconds, lastReport = start;
  unsigned long long executions = 0;
  FuzzWatchdogSetUp(program.name, limit);
  for (; time(nullptr) < end; seed++) {
    printf("%s: seed %lu\n", program.name, seed);
    fflush(stdout);
    FuzzWatchdogArm(limit);
    bool ok = program.round(seed, program.randomCount);
    FuzzWatchdogDisarm();
    if (!ok) {
      printf("%s: finding at seed %lu (%llu executions)\n", program.name, seed, executions);
      return 1;
    }
    executions += program.executions;
    if (time(nullptr) - lastReport >= 60) {
      lastReport = time(nullptr);
      printf("%s: %llu executions, seed %lu, %.0f per second\n", program.name, executions, seed,
             (double)executions / (double)(lastReport - start));
      fflush(stdout);
    }
  }
  double took = (double)(time(nullptr) - start);
  printf("%s: %llu executions in %.0f s, %.0f per second, no findings\n", program.name, executions, took,
         took > 0 ? (double)executions / took : 0.0);
  return 0;
}
