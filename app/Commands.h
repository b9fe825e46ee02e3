// The offline commands of the brume62 binary. Each takes the arguments after its name and
// returns the process's exit status: 0 done, 1 a file could not be read or written, 2 the
// arguments were wrong.
#pragma once

#include <string>
#include <vector>

int RunRenderCommand(const std::vector<std::string>& args);
int RunConvertCommand(const std::vector<std::string>& args);
int RunExportMidiCommand(const std::vector<std::string>& args);

extern const char* const kRenderUsage;
extern const char* const kConvertUsage;
extern const char* const kExportMidiUsage;
