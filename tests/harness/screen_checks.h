// Comparisons of screens for black-box tests, with messages that show
// where and how they differ.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/virtual_screen.h"

namespace harness {

// Rows first..last of the two screens agree cell for cell: character and
// attribute.
::testing::AssertionResult SameCells(const VirtualScreen& a, const VirtualScreen& b, int firstRow,
                                     int lastRow);

// The screen shows `text` at (column, row) and every one of its cells has
// `attribute`.
::testing::AssertionResult ShowsInColour(const VirtualScreen& screen, int column, int row,
                                         const std::string& text, uint8_t attribute);

// Bytes made readable for messages: printable ASCII as is, the rest as \xNN.
std::string Printable(const std::string& bytes);

}  // namespace harness
