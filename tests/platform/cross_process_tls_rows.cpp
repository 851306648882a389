// Rows of the cross-process table for TLS indices: A allocates an index and stores a value; B names
// A's index, which B never allocated (ERROR_INVALID_PARAMETER, as NT answers for an index not
// allocated). One thread plays both processes, so A's value sits in the very slot B would write:
// A still reads it afterwards, and frees the index exactly once.
#include "cross_process.h"

namespace {

int gAValue, gBValue;

DWORD AIndex(const CrossProcessPair &p) {
  DWORD index = TLS_OUT_OF_INDEXES;
  AsProcess(p.a, [&] {
    index = TlsAlloc();
    EXPECT_TRUE(TlsSetValue(index, &gAValue));
  });
  EXPECT_NE(index, (DWORD)TLS_OUT_OF_INDEXES);
  return index;
}

void ExpectInvalidParameter(bool failed, const char *entry) { ExpectRefused(failed, ERROR_INVALID_PARAMETER, entry); }

void ExpectAIndex(const CrossProcessPair &p, DWORD index) {
  AsProcess(p.a, [&] {
    EXPECT_EQ(TlsGetValue(index), &gAValue);
    EXPECT_TRUE(TlsFree(index));
    EXPECT_FALSE(TlsFree(index)) << "freed twice";
  });
}

}  // namespace

const CrossProcessRow kTlsRows[] = {
    {"TlsFree", "Index",
     [](const CrossProcessPair &p) {
       DWORD index = AIndex(p);
       AsProcess(p.b, [&] { ExpectInvalidParameter(!TlsFree(index), "TlsFree"); });
       ExpectAIndex(p, index);
     }},
    {"TlsGetValue", "Index",
     [](const CrossProcessPair &p) {
       DWORD index = AIndex(p);
       AsProcess(p.b, [&] { ExpectInvalidParameter(TlsGetValue(index) == nullptr, "TlsGetValue"); });
       ExpectAIndex(p, index);
     }},
    {"TlsSetValue", "Index",
     [](const CrossProcessPair &p) {
       DWORD index = AIndex(p);
       AsProcess(p.b, [&] { ExpectInvalidParameter(!TlsSetValue(index, &gBValue), "TlsSetValue"); });
       ExpectAIndex(p, index);
     }},
};
const size_t kTlsRowCount = sizeof kTlsRows / sizeof *kTlsRows;
