// The subcommands of vektool. Each takes its arguments (after the
// subcommand's name), writes its results to `out` and returns the exit
// status; failures and usage errors are thrown (Cli.h).
#pragma once

#include <cstdio>

#include "Cli.h"

namespace vektool {

int Create(Args& args, std::FILE* out);
int Info(Args& args, std::FILE* out);
int Show(Args& args, std::FILE* out);
int Import(Args& args, std::FILE* out);
int Export(Args& args, std::FILE* out);
int Check(Args& args, std::FILE* out);
int Alter(Args& args, std::FILE* out);
int Count(Args& args, std::FILE* out);
int Backup(Args& args, std::FILE* out);
int Delete(Args& args, std::FILE* out);

// UsageError unless `name` can name a field or an index (`what`) by the
// name rule (CheckName in Names.h).
void RefuseBadName(const Args& args, const std::string& what, const std::string& name);

// Takes the next argument as the subcommand's table FILE into `path`. An
// option the subcommand does not know, or a second file, is a usage error.
void TakeTableFile(Args& args, std::string& path);
// UsageError when no table FILE was given.
void RequireTableFile(const Args& args, const std::string& path);

// The help text of a subcommand, or of the tool for "" ; null for a name
// that is no subcommand.
const char* HelpText(const std::string& command);

}  // namespace vektool
