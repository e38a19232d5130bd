/*
 * Answers `vorn context` with the envelope that `successEnvelope` builds from the repository.
 */
#include "commands/context_command.hpp"

namespace vorn {

Result<contextOutput> contextAction(const repoContext& repo) { return successEnvelope(repo); }

}  // namespace vorn
