// The table of figures of the whole run. CTest runs every test in its own process, so each
// appends its rows to one file: FiguresTable.Start empties it before the suites and
// FiguresTable.Print shows the table after them (the order comes from CTest fixtures set in
// CMakeLists.txt, which also sets VELONAR_FIGURES_TABLE for these two).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "reliability/reliability.h"

namespace {

using velonar::testing::figuresFile;

bool runByCTest() {
  return std::getenv("VELONAR_FIGURES_TABLE") != nullptr;
}

TEST(FiguresTable, Start) {
  if (!runByCTest()) GTEST_SKIP() << "only CTest orders this before the suites";
  SetLastError(0xdeadbeef);
  const bool removed = DeleteFileW(figuresFile().c_str());
  EXPECT_TRUE(removed || GetLastError() == ERROR_FILE_NOT_FOUND) << GetLastError();
}

TEST(FiguresTable, Print) {
  if (!runByCTest()) GTEST_SKIP() << "only CTest orders this after the suites";
  std::ifstream in(figuresFile().c_str());
  ASSERT_TRUE(in.good()) << "no test recorded a figure";
  std::printf("\n[ figures  ] %-46s %-28s %-18s %s\n", "measured", "figure", "target", "met");
  int rows = 0;
  for (std::string line; std::getline(in, line); ++rows) {
    std::istringstream fields(line);
    std::string what, figure, target, met;
    std::getline(fields, what, '\t');
    std::getline(fields, figure, '\t');
    std::getline(fields, target, '\t');
    std::getline(fields, met, '\t');
    std::printf("[ figures  ] %-46s %-28s %-18s %s\n", what.c_str(), figure.c_str(), target.c_str(),
                met.c_str());
    EXPECT_EQ(met, "yes") << what << ": " << figure << " against " << target;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
