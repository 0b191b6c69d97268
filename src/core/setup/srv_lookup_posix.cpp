#include "setup/srv_lookup.h"

namespace vusk::setup {

SrvAnswer lookUpSrv(const std::string&, const SrvResolver&) { return {}; }

}  // namespace vusk::setup
