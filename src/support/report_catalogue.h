// The compiled Brazilian Portuguese catalogue of the report texts (the .mo that
// msgfmt makes of po/pt_BR.po at build time), built into the executable.
#pragma once

#include <string_view>

namespace quorbin {

std::string_view PortugueseCatalogueBytes();

}  // namespace quorbin
