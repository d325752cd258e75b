// The command line's options: the settings of kSettingTable and the front
// end's own options, parsed into one record; --help made from the same
// tables.
#pragma once

#include <string>
#include <vector>

#include "job/job_settings.h"
#include "platform/messages.h"

namespace smx::cli {

struct Options {
  JobSettings choices;  // every setting but the folders
  std::string input, output;
  bool haveInput = false, haveOutput = false;
  bool yes = false, quiet = false, profile = false;
  bool listDrives = false;  // list the drives and end
  int workers = 0;
};

// One option of --help and the manual page: "--quality high|middle|low"
// and its English help lines.
struct OptionHelp {
  std::string option;              // "--quality"
  std::string value;               // "high|middle|low"; "" for a flag
  bool literalValue = false;       // the value is written as it stands (choices), not a placeholder
  std::vector<std::string> lines;  // the help text's lines, range and default included
};
// Every option in the order of --help; english: the English catalog (the
// help is English whatever the language of the messages).
std::vector<OptionHelp> optionHelp(const platform::MessageCatalog& english);
// The text of --help.
std::string usageText(const platform::MessageCatalog& english);
// The body of the manual page's OPTIONS section (roff, after ".SH OPTIONS"):
// the same options and texts as --help.
std::string manPageOptions(const platform::MessageCatalog& english);
// The manual page with the body of its OPTIONS section replaced by options
// (everything from the line after ".SH OPTIONS" to the next ".SH"); the page
// as it is when it has no such section.
std::string withManPageOptions(const std::string& page, const std::string& options);

// Parses argv into o (whose choices hold the defaults). Returns -1 to go on,
// otherwise the exit status: 0 after --help (the text in `printed`) or
// --version, 2 after a usage error (its message on standard error, in the
// language of `messages`).
int parseOptions(int argc, char** argv, Options& o, const platform::MessageCatalog& english,
                 const platform::MessageCatalog& messages, std::string& printed);

// A relative path made absolute against the working folder.
std::string absolute(const std::string& path);

}  // namespace smx::cli
