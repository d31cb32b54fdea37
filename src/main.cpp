#include "korvia2/provider.h"
#include "tfplugin/serve.h"

int main() { return tfplugin::Serve(korvia2::Provider); }
