#include "host/ReferenceHostWidget.h"

namespace qv::host {

ReferenceHostWidget::ReferenceHostWidget(variable::dialog::DialogSite* site, int pageIndex,
                                         QWidget* parent)
    : PageHostWidget(parent), site_(site), pageIndex_(pageIndex) {}

}  // namespace qv::host
