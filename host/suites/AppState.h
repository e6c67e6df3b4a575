// What the host application does for the plug-in beyond the composition:
// running scripts, undo groups and the Info panel. There is no scripting
// engine: a script's result and error texts are set by the test, and every
// script text is recorded.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/HostCore.h"

namespace vhost {

struct AppState : Extension {
    struct ScriptAnswer {
        std::string result;
        std::string error;
        bool giveResult = true;  // hand out a result handle
        bool giveError = false;  // hand out an error handle
        A_Err err = 0;           // the call's own result
    };
    // The answer for a script is looked up by its exact text, else `fallback`.
    std::map<std::string, ScriptAnswer> answers;
    ScriptAnswer fallback;
    std::vector<std::string> scripts;  // every script run, in order

    std::vector<std::string> undoLog;  // "start:<name>" and "end"
    int undoDepth = 0;

    std::vector<std::string> info;  // Info panel: one entry per draw call

    std::string leaks() const override {
        std::ostringstream os;
        if (undoDepth) os << undoDepth << " undo group(s) left open\n";
        return os.str();
    }
};

}  // namespace vhost
