// The records the stand-ins keep for tests to read (the chip's method trace, the board's write
// log, the core's calls, ...) keep only their last entries: a client that sends without end must
// not grow the emulated system without end. Entries are numbered from 0 since the record was last
// cleared; the newest `Kept` of them stay readable, older ones are gone.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

template <typename Entry, size_t Kept>
struct RecordRing {
  std::vector<Entry> entries;   // entry n at n % Kept, grown up to Kept
  uint64_t total;               // entries given since the last clear
};

template <typename Entry, size_t Kept>
void RecordAdd(RecordRing<Entry, Kept> *ring, const Entry &entry) {
  if (ring->entries.size() < Kept) {
    ring->entries.push_back(entry);
  } else {
    ring->entries[ring->total % Kept] = entry;
  }
  ring->total++;
}

// Entry `index`, or null when it was never given or is no longer kept.
template <typename Entry, size_t Kept>
Entry *RecordAt(RecordRing<Entry, Kept> *ring, uint64_t index) {
  if (index >= ring->total || ring->total - index > Kept) {
    return nullptr;
  }
  return &ring->entries[index % Kept];
}

// A cleared record gives its memory back: what it held up to its bound is no longer the system's.
template <typename Entry, size_t Kept>
void RecordClear(RecordRing<Entry, Kept> *ring) {
  std::vector<Entry>().swap(ring->entries);
  ring->total = 0;
}
