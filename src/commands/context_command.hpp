#pragma once

#include "app/envelope.hpp"

namespace vorn {

// `vorn context`: the success envelope with the repository context of the
// working copy. Positional arguments are ignored.
Result<contextOutput> contextAction(const repoContext& repo);

}  // namespace vorn
