#pragma once

#include "common/core/prompts.h"

#include <functional>

namespace common {

// The frame of the programs that save pictures for the documentation: runs `takePicture` for its exit
// code, then writes what went wrong to standard error: the error it threw (the exit code is then 1)
// and every text the program put to `prompts`.
int runPictureProgram(const ScriptedPrompts& prompts, const std::function<int()>& takePicture);

} // namespace common
