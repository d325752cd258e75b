#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <climits>
#include <iostream>

#include "job/settings_table.h"
#include "platform/platform.h"

namespace smx::cli {

namespace {

enum FrontEndId : int {
  kOptHelp = 256,
  kOptVersion,
  kOptInput,
  kOptOutput,
  kOptWorkers,
  kOptYes,
  kOptQuiet,
  kOptProfile,
  kOptListDrives,
  kOptSetting = 1000,  // + the index in kSettingTable
};

// The options of the command line that are no settings of a job. The help
// texts are source texts like those of the settings; the English ones are
// in po/en.po.
struct FrontEndOption {
  const char* name;
  const char* valueName;  // nullptr: a flag
  int id;
  const char* help;
  const char* after = nullptr;  // --help shows it after this setting's option; nullptr: after them all
};
constexpr FrontEndOption kFolderOptions[] = {
    {"input", "DIR", kOptInput,
     "画像のフォルダ（省略時：ユーザーのピクチャフォルダ，XDG_PICTURES_DIR または ~/Pictures；\nインストールしていないプログラムではその横の INPUT/）"},
    {"output", "DIR", kOptOutput,
     "書き出すDVD-Videoフォルダ（省略時：ユーザーのビデオフォルダ，XDG_VIDEOS_DIR または ~/Videos の VIDEO_TS/；\nインストールしていないプログラムではその横の VIDEO_TS/）"},
};
constexpr FrontEndOption kRunOptions[] = {
    {"workers", "N", kOptWorkers,
     "画像を準備するスレッドの数，1～64（省略時：このプロセスが使えるコア毎に１つ；\n使えるメモリの半分に収まらない時はそれより少なく）",
     "fitToMusic"},
    {"yes", nullptr, kOptYes,
     "全ての質問に「はい」と答える：出力先フォルダの古いVOB/IFO/BUPファイルを削除する，\n既存のイメージを置き換える，4.7 GBを超えても続ける，書き込むディスクを消去する"},
    {"quiet", nullptr, kOptQuiet, "進行状況の行を出さない"},
    {"profile", nullptr, kOptProfile, "最後に各段階の所要時間（全スレッドの合計）を出す"},
    {"list-drives", nullptr, kOptListDrives, "ドライブとそのディスクを一覧にして終わる", "eject"},
    {"help", nullptr, kOptHelp, "オプションの一覧"},
    {"version", nullptr, kOptVersion, "バージョン"},
};
constexpr int kMinWorkers = 1;
constexpr int kMaxWorkers = 64;

constexpr const char* kUsageHead =
    "Usage: stillmux-cli [options] [INPUT_DIR [OUTPUT_DIR]]\n"
    "Turns a folder of JPEG and BMP pictures into a DVD-Video folder (VIDEO_TS).\n"
    "With --all-formats it takes PNG, WebP, HEIF/HEIC, TIFF and GIF pictures too.\n"
    "\n";
constexpr const char* kUsageTail =
    "\n"
    "Messages are Japanese under a ja, C or POSIX locale (or none), English under any other\n"
    "(LC_ALL, LC_MESSAGES, LANG: the first one set decides).\n"
    "Exit status: 0 done, 1 error or No at a question, 2 usage, 3 cancelled (Ctrl-C).\n";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', from);
    lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) return lines;
    from = nl + 1;
  }
}

OptionHelp helpOf(const FrontEndOption& o, const platform::MessageCatalog& english) {
  return OptionHelp{std::string("--") + o.name, o.valueName ? o.valueName : "", false,
                    splitLines(platform::translate(english, o.help))};
}

// A setting's help: its text, then the range and the default of a value.
OptionHelp helpOf(const SettingDef& d, const platform::MessageCatalog& english) {
  OptionHelp h{std::string("--") + d.option, settingValueName(d), d.kind == SettingKind::Choice,
               splitLines(platform::translate(english, d.help))};
  // A value the option may carry: "--burn[=DRIVE]".
  if (d.optionValueOf) {
    h.option += "[=" + h.value + "]";
    h.value.clear();
  }
  std::string& last = h.lines.back();
  if (d.kind == SettingKind::Number || d.kind == SettingKind::HalfSeconds) last += ", " + settingRangeText(d, english);
  if (const std::string def = settingDefaultText(d); !def.empty()) last += " (default " + def + ")";
  return h;
}

// Text for roff: a '-' that begins a word (an option, a negative number) is
// a minus sign, so that it copies as typed; a hyphen inside a word stays.
// In an option's name every '-' is one. Backslashes are kept, and no line
// is taken for a request.
std::string roff(const std::string& text, bool optionName = false) {
  std::string out;
  bool wordStart = true;
  for (const char ch : text) {
    if (ch == '-' && (wordStart || optionName)) out += "\\-";
    else if (ch == '\\') out += "\\e";
    else out += ch;
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    wordStart = ch == '-' ? wordStart : !alnum;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A usage error in the language of the run (text: a source text, its
// numbered arguments filled in), then the line that points to --help.
int usageError(const platform::MessageCatalog& messages, const char* text,
               std::initializer_list<std::string_view> args = {}) {
  std::cerr << "stillmux-cli: " << platform::translateWith(messages, text, args) << "\n"
            << platform::translate(messages, "使い方は「stillmux-cli --help」で表示されます.") << "\n";
  return 2;
}

// The long options of getopt_long: the folders, the settings, the rest.
std::vector<option> longOptions() {
  std::vector<option> all;
  auto add = [&all](const FrontEndOption& o) {
    all.push_back({o.name, o.valueName ? required_argument : no_argument, nullptr, o.id});
  };
  for (const FrontEndOption& o : kFolderOptions) add(o);
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingDef& d = kSettingTable[i];
    if (!d.option) continue;
    const int has = d.optionValueOf ? optional_argument : d.kind == SettingKind::Flag ? no_argument : required_argument;
    all.push_back({d.option, has, nullptr, kOptSetting + static_cast<int>(i)});
  }
  for (const FrontEndOption& o : kRunOptions) add(o);
  all.push_back({nullptr, 0, nullptr, 0});
  return all;
}

// What getopt_long could not take: an unknown option, a value given to a
// flag, or a value missing.
int optionError(const std::vector<option>& options, const char* arg, bool missingValue,
                const platform::MessageCatalog& m) {
  const std::string text = arg ? arg : "";
  const std::string name = text.substr(0, text.find('='));
  if (missingValue) return usageError(m, "オプション%1には値が必要です", {name});
  for (const option& o : options) {
    if (o.name && name == std::string("--") + o.name && o.has_arg == no_argument) {
      return usageError(m, "オプション%1は値を取りません", {name});
    }
  }
  return usageError(m, "不明なオプション '%1'", {text});
}

int takeSetting(const SettingDef& d, const std::string& v, JobSettings& s, const platform::MessageCatalog& m);

// A flag's option with the value of another setting: "--burn=DRIVE", or
// "--burn DRIVE" when the next argument is one; -1 to go on.
int takeFlagWithValue(const SettingDef& d, int argc, char** argv, JobSettings& s, const platform::MessageCatalog& m) {
  readSettingValue(d, s, "1");
  const SettingDef* valueOf = settingNamed(d.optionValueOf);
  std::string value;
  if (optarg) {
    value = optarg;
    if (value.empty()) {
      return usageError(m, "オプション%1には%2が必要です",
                        {std::string("--") + d.option + "=", platform::translate(m, valueOf->pathWords.needs)});
    }
  } else if (d.takesNextArgument && optind < argc && d.takesNextArgument(argv[optind])) {
    value = argv[optind++];
  }
  if (value.empty()) return -1;
  if (value.size() > platform::kMaxPath) {
    return usageError(m, "%1のパスが長過ぎます：'%2'", {platform::translate(m, valueOf->pathWords.what), value});
  }
  // A pseudo-drive's file is named as the working folder sees it.
  constexpr std::string_view kPseudo = "stdio:";
  if (value.starts_with(kPseudo) && value.size() > kPseudo.size()) {
    value = std::string(kPseudo) + absolute(value.substr(kPseudo.size()));
  } else if (std::string_view(valueOf->name) != "burnDrive") {
    value = absolute(value);  // a file (the menus' song), as the working folder sees it; a drive stays as given
  }
  readSettingValue(*valueOf, s, value);
  return -1;
}

// One setting's option; -1 to go on, else the exit status.
int takeSetting(const SettingDef& d, const std::string& v, JobSettings& s, const platform::MessageCatalog& m) {
  const std::string option = std::string("--") + d.option;
  if (d.kind == SettingKind::Path || d.kind == SettingKind::PathList) {
    if (v.empty()) return usageError(m, "オプション%1には%2が必要です", {option, platform::translate(m, d.pathWords.needs)});
    if (v.size() > platform::kMaxPath) {
      return usageError(m, "%1のパスが長過ぎます：'%2'", {platform::translate(m, d.pathWords.what), v});
    }
    readSettingValue(d, s, absolute(v));
  } else if (d.kind == SettingKind::Flag) {
    readSettingValue(d, s, "1");
  } else if ((d.kind == SettingKind::Code && v.empty()) || !readSettingValue(d, s, v)) {
    return usageError(m, "%1の値 '%2' は使えません（%3）", {option, v, settingRangeText(d, m)});
  }
  if (d.alsoOnCommandLine) d.alsoOnCommandLine(s);
  return -1;
}

// The positional folders and the rules between options; -1 to go on.
int checkArguments(int argc, char** argv, Options& o, const platform::MessageCatalog& m) {
  // The desktop greys the switch out without sub-folders; here it is said.
  if (o.choices.titlePerSubFolder && !o.choices.subFolders) {
    return usageError(m, "%1には%2が必要です", {"--title-per-subfolder", "--subfolders"});
  }
  if (o.choices.musicPaths.empty() && (o.choices.musicLoop || o.choices.fitToMusic)) {
    return usageError(m, "%1には%2が必要です", {o.choices.musicLoop ? "--music-loop" : "--fit-to-music", "--music"});
  }
  // A transition takes the last seconds of the display time and leaves half
  // a second of the clean picture (a display time fitted to the music is
  // checked when it is known).
  if (o.choices.transition != Transition::None && !o.choices.fitToMusic &&
      o.choices.displayUnits < leastDisplayUnitsFor(o.choices.transitionUnits)) {
    return usageError(m, "表示時間（%1秒）がトランジションの時間（%2秒）＋0.5秒より短いです.",
                      {halfSecondsText(o.choices.displayUnits), halfSecondsText(o.choices.transitionUnits)});
  }
  const JobSettings& c = o.choices;
  if (!c.burn && (c.burnSpeed != 0 || c.burnSimulate || c.eject)) {
    return usageError(m, "%1には%2が必要です",
                      {c.burnSpeed != 0 ? "--burn-speed" : c.burnSimulate ? "--burn-simulate" : "--eject", "--burn"});
  }
  // getopt_long has moved the folders behind the options; "--" ends them.
  std::vector<std::string> positional(argv + optind, argv + argc);
  if (positional.size() > 2) return usageError(m, "フォルダが多過ぎます：'%1'", {positional[2]});
  // An empty folder (a script's unset variable) would be read as the
  // current folder, whose old DVD files would be deleted.
  for (std::size_t i = 0; i < positional.size(); ++i) {
    if (positional[i].empty()) return usageError(m, i == 0 ? "入力元フォルダが空です" : "出力先フォルダが空です");
  }
  if (!positional.empty()) {
    if (o.haveInput) return usageError(m, "入力元フォルダが２回指定されています");
    o.input = positional[0];
    o.haveInput = true;
  }
  if (positional.size() == 2) {
    if (o.haveOutput) return usageError(m, "出力先フォルダが２回指定されています");
    o.output = positional[1];
    o.haveOutput = true;
  }
  for (const std::string* p : {&o.input, &o.output}) {
    if (p->size() > platform::kMaxPath) return usageError(m, "フォルダのパスが長過ぎます：'%1'", {*p});
  }
  return -1;
}

}  // namespace

std::vector<OptionHelp> optionHelp(const platform::MessageCatalog& english) {
  std::vector<OptionHelp> all;
  for (const FrontEndOption& o : kFolderOptions) all.push_back(helpOf(o, english));
  for (const SettingDef& d : kSettingTable) {
    if (d.option) all.push_back(helpOf(d, english));
    for (const FrontEndOption& o : kRunOptions) {
      if (o.after && std::string_view(o.after) == d.name) all.push_back(helpOf(o, english));
    }
  }
  for (const FrontEndOption& o : kRunOptions) {
    if (!o.after) all.push_back(helpOf(o, english));
  }
  return all;
}

std::string usageText(const platform::MessageCatalog& english) {
  std::string text = kUsageHead;
  for (const OptionHelp& h : optionHelp(english)) {
    std::string head = h.option + (h.value.empty() ? "" : " " + h.value);
    // The help stands in a column of its own; a long option and its values
    // move it to a second column.
    // One too long even for that has the help begin on the next line.
    const bool ownLine = head.size() >= 32;
    if (ownLine) text += "  " + head + "\n";
    head.resize(head.size() < 22 ? 23 : 33, ' ');
    for (std::size_t i = 0; i < h.lines.size(); ++i) {
      text += "  ";
      text += i == 0 && !ownLine ? head : std::string(23, ' ');
      text += h.lines[i];
      text += '\n';
    }
  }
  return text + kUsageTail;
}


std::string manPageOptions(const platform::MessageCatalog& english) {
  std::string text;
  for (const OptionHelp& h : optionHelp(english)) {
    text += ".TP\n";
    if (h.value.empty()) text += ".B " + roff(h.option, true) + "\n";
    else text += (h.literalValue ? ".BR " : ".BI ") + roff(h.option, true) + " \" " + roff(h.value) + "\"\n";
    for (const std::string& line : h.lines) text += roff(line) + "\n";
  }
  return text;
}

std::string withManPageOptions(const std::string& page, const std::string& options) {
  const std::string head = ".SH OPTIONS\n";
  const std::size_t at = page.rfind(head, 0) == 0 ? 0 : page.find("\n" + head);
  if (at == std::string::npos) return page;
  const std::size_t from = page.find(head, at) + head.size();
  const std::size_t to = page.find("\n.SH ", from - 1);
  return page.substr(0, from) + options + (to == std::string::npos ? "" : page.substr(to + 1));
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  if (base.back() != '/') base += '/';
  return base + path;
}

int parseOptions(int argc, char** argv, Options& o, const platform::MessageCatalog& english,
                 const platform::MessageCatalog& m, std::string& printed) {
  const std::vector<option> options = longOptions();
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan, also when parseOptions ran before
  for (;;) {
    const int id = getopt_long(argc, argv, ":", options.data(), nullptr);
    if (id == -1) break;
    const std::string v = optarg ? optarg : "";
    const char* arg = argv[optind - 1];  // the element getopt_long just took
    if (id >= kOptSetting && id < kOptSetting + static_cast<int>(kSettingTable.size())) {
      const SettingDef& d = kSettingTable[static_cast<std::size_t>(id - kOptSetting)];
      const int r = d.optionValueOf ? takeFlagWithValue(d, argc, argv, o.choices, m) : takeSetting(d, v, o.choices, m);
      if (r >= 0) return r;
      continue;
    }
    switch (id) {
      case kOptHelp: printed = usageText(english); return 0;
      case kOptVersion: printed = "stillmux-cli 1.20\n"; return 0;
      case kOptInput:
      case kOptOutput:
        if (v.empty()) return usageError(m, "オプション%1にはフォルダが必要です", {id == kOptInput ? "--input" : "--output"});
        (id == kOptInput ? o.input : o.output) = v;
        (id == kOptInput ? o.haveInput : o.haveOutput) = true;
        break;
      case kOptWorkers:
        if (!parseWholeNumber(v, kMinWorkers, kMaxWorkers, o.workers)) {
          return usageError(m, "%1の値 '%2' は使えません（%3）",
                            {"--workers", v, numberRangeText(kMinWorkers, kMaxWorkers, m)});
        }
        break;
      case kOptYes: o.yes = true; break;
      case kOptQuiet: o.quiet = true; break;
      case kOptProfile: o.profile = true; break;
      case kOptListDrives: o.listDrives = true; break;
      case ':': return optionError(options, arg, true, m);
      default: return optionError(options, arg, false, m);
    }
  }
  return checkArguments(argc, argv, o, m);
}

}  // namespace smx::cli
