// penvarro-preview: a Markdown, text or source file as a finished HTML page with the user's
// appearance, for file managers, scripts and terminals.
#include "previewtool/PreviewProvider.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return penvarro::previewtool::runPreviewProgram(argc, argv, std::cout, std::cerr);
}
