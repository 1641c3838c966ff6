// The black-box harness: the real door binary on a pty (the sysop) and a
// line (the caller), both screens read through libvterm.
#pragma once

#include "tests/harness/cp437_glyphs.h"
#include "tests/harness/door_run.h"
#include "tests/harness/drop_files.h"
#include "tests/harness/runtime_places.h"
#include "tests/harness/scratch_dir.h"
#include "tests/harness/virtual_screen.h"
#include "tests/harness/screen_checks.h"
#include "tests/harness/expected_texts.h"
#include "tests/harness/session.h"
