#pragma once

#include <cstddef>
#include <string>

#include "core/error.hpp"
#include "pulls/pull_diff.hpp"
#include "view/view.hpp"

namespace vorn {

// The view of `pr diff` for a front end that bounds a result's size, with
// its arguments file, start and count:
//   no file   the files from start (from 0), as many as fit; a patch too
//             long for the room keeps its first lines and says how many
//             were left out ("patch_cut_lines")
//   file      that file's patch (file: its position in files, from 0), from
//             the line numbered start (from 1), as many lines as fit
// Whatever was left out, "result_cut.next" names the arguments that fetch it.
viewSpec pullRequestDiffView();

}  // namespace vorn
