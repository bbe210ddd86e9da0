/*
 * Starts from exit code 1, so a thrown std::exception leaves it in place, and prints the prompt
 * texts only after the run that collects them.
 */
#include "common/ui/picturerun.h"

#include <cstdio>
#include <exception>

namespace common {

int runPictureProgram(const ScriptedPrompts& prompts, const std::function<int()>& takePicture)
{
    int result = 1;
    try {
        result = takePicture();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    for (const auto& text : prompts.texts()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    return result;
}

} // namespace common
