/*
 * Checks upper-casing and the number parser, which takes leading blanks, a minus sign and $ for
 * hexadecimal, but refuses trailing blanks, empty text and overflow.
 */
#include <gtest/gtest.h>

#include "door/short_string.h"

TEST(ShortString, UpperCaseAndNumbers) {
  EXPECT_TRUE(Equal(UpperCase(Str("abc{")), "ABC{"));
  int32_t v;
  EXPECT_TRUE(StrToInt32(Str("  -42"), v));
  EXPECT_EQ(v, -42);
  EXPECT_TRUE(StrToInt32(Str("$FF"), v));
  EXPECT_EQ(v, 255);
  EXPECT_FALSE(StrToInt32(Str("3 "), v));
  EXPECT_FALSE(StrToInt32(Str(""), v));
  EXPECT_FALSE(StrToInt32(Str("2147483648"), v));
  EXPECT_TRUE(StrToInt32(Str("-2147483648"), v));
  EXPECT_EQ(v, INT32_MIN);
}
