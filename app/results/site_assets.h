// The style sheet and the script of the results site, written into the page
// itself so that it opens from the file system with nothing fetched.
#pragma once

namespace kestrel::results {

extern const char kSiteStyle[];
extern const char kSiteScript[];

}  // namespace kestrel::results
