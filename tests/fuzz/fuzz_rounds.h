// The command line shared by the fuzzers that work in rounds, one seed a round:
//   <program> FILE|DIR...             runs the rounds the corpus files name ("seed count" lines)
//   <program> --seconds N [--seed S]  random rounds from seed S on until N seconds are up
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

// The rounds' random numbers: a 32-bit xorshift, so that a seed gives one sequence on every build.
inline uint32_t FuzzNext(uint32_t *state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

typedef bool (*FuzzRound)(unsigned long seed, unsigned long count);

struct FuzzProgram {
  const char *name;
  FuzzRound round;
  unsigned long randomCount;          // the count of a random round
  unsigned long long executions;      // what one random round counts as
};

inline bool FuzzRunFile(const FuzzProgram &program, const std::string &path) {
  FILE *file = fopen(path.c_str(), "r");
  if (!file) {
    fprintf(stderr, "%s: cannot read %s\n", program.name, path.c_str());
    return false;
  }
  unsigned long seed, count;
  bool ok = true;
  while (fscanf(file, "%lu %lu", &seed, &count) == 2) {
    ok = program.round(seed, count) && ok;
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
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = atol(argv[++i]);
    } else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
      seed = strtoul(argv[++i], nullptr, 0);
    } else if (!strcmp(argv[i], "--help")) {
      printf("usage: %s FILE|DIR... | %s --seconds N [--seed S]\n", program.name, program.name);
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
  time_t end = time(nullptr) + seconds, lastReport = 0;
  unsigned long long executions = 0;
  for (; time(nullptr) < end; seed++) {
    printf("%s: seed %lu\n", program.name, seed);
    fflush(stdout);
    if (!program.round(seed, program.randomCount)) {
      printf("%s: finding at seed %lu (%llu executions)\n", program.name, seed, executions);
      return 1;
    }
    executions += program.executions;
    if (time(nullptr) - lastReport >= 60) {
      lastReport = time(nullptr);
      printf("%s: %llu executions, seed %lu\n", program.name, executions, seed);
      fflush(stdout);
    }
  }
  printf("%s: %llu executions in %ld s, no findings\n", program.name, executions, seconds);
  return 0;
}
