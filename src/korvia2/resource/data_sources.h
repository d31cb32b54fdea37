// The data sources: one per object kind, which reads one object by the
// attributes that name it, and one listing per kind, which gives the names
// of all objects of the kind or of those a server-side filter selects.
#pragma once

#include <map>
#include <string>

#include "tfplugin/schema.h"

namespace korvia2 {

std::map<std::string, tfplugin::DataSource> DataSourceRegistry();

// korvia2_template and korvia2_templates: the server's templates.
std::map<std::string, tfplugin::DataSource> TemplateDataSources();

}  // namespace korvia2
