// The display-list queries: the open list's mode and name answer while a list is being compiled
// and 0 once it is closed; the base and the nesting limit in every query type.
#include <gtest/gtest.h>

#include "dlist_fixture.h"
#include "frame/dlist.h"
#include "frame/glapi.h"

namespace {

struct GetListTest : ::testing::Test {
  ListTestContext ctx;
  GlContext *gc = ctx.gc;

  void SetUp() override {
    gTestHeap = ListTestHeap{};
    ctx.setUpLists();
  }
  void TearDown() override {
    ctx.makeCurrent();
    __glFreeDisplayListState(gc);
    EXPECT_TRUE(gTestHeap.live.empty()) << gTestHeap.live.size() << " blocks leaked";
  }

  // pname in the four types; all must agree with the integer answer.
  GLint query(GLenum pname) {
    GLint i = -7;
    GLfloat f = -7.0f;
    GLdouble d = -7.0;
    GLboolean b = 0x55;
    glGetIntegerv(pname, &i);
    glGetFloatv(pname, &f);
    glGetDoublev(pname, &d);
    glGetBooleanv(pname, &b);
    EXPECT_EQ(f, (GLfloat)i);
    EXPECT_EQ(d, (GLdouble)i);
    EXPECT_EQ(b, i ? GL_TRUE : GL_FALSE);
    return i;
  }
};

TEST_F(GetListTest, ModeAndNameOfTheOpenListOnly) {
  struct Step {
    const char *what;
    void (*call)();
    GLint mode, index;
  };
  const Step steps[] = {
      {"nothing open yet", [] {}, 0, 0},
      {"compiling", [] { glNewList(7, GL_COMPILE); }, GL_COMPILE, 7},
      {"closed", [] { glEndList(); }, 0, 0},
      {"compiling and executing", [] { glNewList(9, GL_COMPILE_AND_EXECUTE); },
       GL_COMPILE_AND_EXECUTE, 9},
      {"a refused second open keeps the first", [] { glNewList(3, GL_COMPILE); },
       GL_COMPILE_AND_EXECUTE, 9},
      {"closed again", [] { glEndList(); }, 0, 0},
      {"a refused mode opens nothing", [] { glNewList(4, GL_RENDER); }, 0, 0},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    s.call();
    ctx.takeError();  // the refused calls record theirs; only the answers matter here
    EXPECT_EQ(query(GL_LIST_MODE), s.mode);
    EXPECT_EQ(query(GL_LIST_INDEX), s.index);
    EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);
  }
}

TEST_F(GetListTest, BaseAndNestingLimit) {
  EXPECT_EQ(query(GL_LIST_BASE), 0);
  glListBase(1000);
  EXPECT_EQ(query(GL_LIST_BASE), 1000);
  EXPECT_EQ(query(GL_MAX_LIST_NESTING), 64);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
