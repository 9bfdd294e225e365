// The fixed parts of the web pages: the style sheet (a light and a dark scheme, chosen by the
// visitor's preference) and the search script of the index page. Both are written into the pages
// themselves: the pages load nothing from elsewhere.
#pragma once

#include <string_view>

namespace zub {

extern const std::string_view WebStyle;

// Runs the search box of the index page (elements #search, #q, #status, #results): loads the
// search index files (search_index.h) as scripts when the visitor first searches, and lists the
// files found as links to their rows. A fragment "#search=<words>" fills the box on load.
extern const std::string_view SearchScript;

}  // namespace zub
