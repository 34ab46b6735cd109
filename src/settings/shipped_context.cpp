// The context of the shipped program: the product's own values, nothing read at run time.

#include "settings/app_context.hpp"

namespace morvella::settings {

Result<AppContext> build_app_context() { return make_app_context(shipped_choices()); }

}  // namespace morvella::settings
