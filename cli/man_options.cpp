// Rewrites the OPTIONS section of a manual page from the command line's
// option tables, in English: man_options CATALOG PAGE (CATALOG the English
// .mo file). The build's man_page target runs it on man/stillmux-cli.1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/options.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: man_options CATALOG PAGE\n";
    return 2;
  }
  smx::platform::MessageCatalog english;
  if (!smx::platform::loadCatalog(english, argv[1])) {
    std::cerr << "man_options: cannot read the catalog " << argv[1] << "\n";
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  if (!in) {
    std::cerr << "man_options: cannot read " << argv[2] << "\n";
    return 1;
  }
  const std::string updated = smx::cli::withManPageOptions(page.str(), smx::cli::manPageOptions(english));
  if (updated == page.str()) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << updated;
  return out ? 0 : 1;
}
