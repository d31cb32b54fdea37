/*
 * Runs the provider as a Terraform plugin server or, given the describe option as sole argument,
 * prints the registry description instead.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "korvia2/describe/describe.h"
#include "korvia2/provider/provider.h"
#include "tfplugin/serve.h"

int main(int argc, char** argv) {
  // Terraform starts the plugin without arguments.
  if (argc == 2 && std::strcmp(argv[1], korvia2::kDescribeOption) == 0) {
    std::string text = korvia2::DescribeRegistries();
    // A short write or a failed flush ends in exit status 1.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
  }
  return tfplugin::Serve(korvia2::Provider);
}
