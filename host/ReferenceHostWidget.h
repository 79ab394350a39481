// The widget into which a page of the reference host builds its widgets. It
// hands the page the dialog's site, which outlives the widget.
#pragma once

#include "variable/dialog/DialogHost.h"

#include <QWidget>

namespace qv::host {

class ReferenceHostWidget : public variable::dialog::PageHostWidget {
 public:
  ReferenceHostWidget(variable::dialog::DialogSite* site, int pageIndex, QWidget* parent = nullptr);

  int pageIndex() const override { return pageIndex_; }
  variable::dialog::DialogSite* dialogSite() override { return site_; }

 private:
  variable::dialog::DialogSite* site_;
  int pageIndex_;
};

}  // namespace qv::host
