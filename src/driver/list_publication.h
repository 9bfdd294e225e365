// Publishing what a run wrote for its list sections: every finished list put in the old one's
// place at once (or, in a dry run, copied where the sysop asked to see it), the web pages and
// feeds published, and then the commands of the lists run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/settings.h"
#include "lists/section_lists.h"
#include "platform/platform.h"

namespace zub {

// Where a dry run shows the lists: each under its own file name in `directory`, and a second
// list of the same name under that name with ".2", ".3", ... after it. A list whose own
// directory `directory` is gets no copy: that would be the board's list changed.
class ListCopies {
 public:
  explicit ListCopies(std::string directory) : directory_(std::move(directory)) {}

  // Copies the completed `list`, which a real run would put in place as `path`. False, with the
  // error reported, when it cannot be written.
  bool copy(const ReplacementFile& list, const std::string& path);

 private:
  std::string directory_;
  std::map<std::string, unsigned> seen_;  // lists copied under each file name
};

// Ends the run with exit code 252 when two lists of `sections` (AllFiles, NewFiles, OkFile) name
// one file, directly or through links: each would take the other's place.
void refuseListsWrittenTwice(const std::vector<ListSection>& sections);

// Puts every finished list in the place of the old one and publishes the web pages and feeds,
// then runs the commands of each list put in place. Ends the run with exit code 252 afterwards
// when a list, a page or a feed could not be put in place. A dry run puts nothing in place; with
// `copies` it writes the text lists there instead.
void publishLists(std::vector<SectionLists>& sections, ListCopies* copies);

}  // namespace zub
