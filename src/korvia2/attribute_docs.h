// The documentation's text for each attribute of the resource types and data
// sources: longer than the announced descriptions, which stay as they are.
// The pages' attribute lists are generated from it (see --describe).
#pragma once

#include <map>
#include <string>

namespace korvia2 {

// Type name -> attribute name -> text.
const std::map<std::string, std::map<std::string, std::string>>& ResourceAttributeDocs();
const std::map<std::string, std::map<std::string, std::string>>& DataSourceAttributeDocs();

// The text for one attribute; empty when there is none.
std::string ResourceAttributeDoc(const std::string& type, const std::string& attribute);
std::string DataSourceAttributeDoc(const std::string& type, const std::string& attribute);

}  // namespace korvia2
