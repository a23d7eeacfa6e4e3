#include "preview/HTMLPreviewScriptPermissions.h"

#include "platform/MainThread.h"

namespace penvarro::preview {

HTMLPreviewScriptPermissions& HTMLPreviewScriptPermissions::shared() {
    platform::assertMainThread("HTMLPreviewScriptPermissions::shared");
    static HTMLPreviewScriptPermissions permissions;
    return permissions;
}

bool HTMLPreviewScriptPermissions::allows(const platform::FileURL& file) const {
    return !file.isEmpty() && allowed_.count(file.standardized().path()) != 0;
}

void HTMLPreviewScriptPermissions::allow(const platform::FileURL& file) {
    if (!file.isEmpty()) allowed_.insert(file.standardized().path());
}

const std::string& HTMLPreviewScriptPermissions::detectionScript() {
    static const std::string script = R"JS((() => {
  if (document.querySelector('script, iframe[srcdoc], [href^="javascript:" i], [src^="javascript:" i]')) return true;
  const handlers = document.evaluate(
    "count(//@*[starts-with(translate(name(), 'ON', 'on'), 'on')])", document, null, XPathResult.NUMBER_TYPE, null);
  return handlers.numberValue > 0;
})())JS";
    return script;
}

} // namespace penvarro::preview
