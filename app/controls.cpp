/*
 * Converts between the platform's bitmaps and toolkit images and supplies the small widgets and
 * helpers the forms are built from. TImage keeps its picture either as a 24-bit bitmap (bitmap_)
 * or as a toolkit image (picture_), and has_bitmap_ says which one holds it; each setter empties
 * the other and calls PictureChanged to resize and repaint. The caption, hint and tab-page
 * functions work on any kind of control through qobject_cast. The tab helpers depend on OwnerTabs,
 * which finds the tab widget a page sits in.
 */
#include "app/controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace app {

// Gives a toolkit RGB image: a 24-bit bitmap is copied through a view that uses the bitmap's own
// stride, other depths are expanded pixel by pixel, and an empty bitmap gives a null image.
QImage BitmapToImage(const platform::Bitmap& bmp) {
  if (bmp.Empty() || bmp.GetPixelFormat() != platform::PixelFormat::pf24bit) {
    if (bmp.Empty()) return QImage();
    // Other depths are shown through their gray or colour value byte by byte.
    QImage out(bmp.Width(), bmp.Height(), QImage::Format_RGB888);
    for (int y = 0; y < bmp.Height(); ++y) {
      const uint8_t* src = bmp.ScanLine(y);
      uchar* dst = out.scanLine(y);
      for (int x = 0; x < bmp.Width(); ++x) {
        uint8_t b = 0, g = 0, r = 0;
        switch (bmp.GetPixelFormat()) {
          // 1-bit rows pack eight pixels per byte, most significant bit first; pixel x=10 reads
          // byte 1, bit 7-2=5, and a set bit gives white.
          case platform::PixelFormat::pf1bit: b = g = r = (src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0; break;
          case platform::PixelFormat::pf8bit: b = g = r = src[x]; break;
          // Any other depth is read as four bytes per pixel in blue, green, red order, and the
          // fourth byte is not used.
          default: b = src[4 * x]; g = src[4 * x + 1]; r = src[4 * x + 2]; break;
        }
        // RGB888 stores red first, so the bitmap's blue-green-red bytes are written in reverse
        // order.
        dst[3 * x] = r;
        dst[3 * x + 1] = g;
        dst[3 * x + 2] = b;
      }
    }
    return out;
  }
  // The view borrows the bitmap's memory, so copy() is what lets the result outlive bmp.
  QImage view(bmp.Bits(), bmp.Width(), bmp.Height(), static_cast<qsizetype>(bmp.Stride()), QImage::Format_BGR888);
  return view.copy();
}

platform::Bitmap ImageToBitmap(const QImage& image) {
  if (image.isNull()) return platform::Bitmap();
  // Converting to BGR888 first makes each row match the 24-bit bitmap's blue-green-red layout byte
  // for byte.
  const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
  platform::Bitmap bmp(bgr.width(), bgr.height());
  // Rows are copied one at a time because the toolkit image and the bitmap can pad their rows
  // differently.
  for (int y = 0; y < bgr.height(); ++y) std::memcpy(bmp.ScanLine(y), bgr.constScanLine(y), bmp.RowBytes());
  return bmp;
}

// ---- TImage ----

TImage::TImage(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

// Setting a toolkit image drops any held bitmap, so while has_bitmap_ is false, picture_ is the
// current picture.
void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  bitmap_ = platform::Bitmap();
  has_bitmap_ = false;
  PictureChanged();
}

void TImage::SetPicture(platform::Bitmap bmp) {
  // Only 24-bit pixels can be shown as they are; other depths become a toolkit image.
  has_bitmap_ = !bmp.Empty() && bmp.GetPixelFormat() == platform::PixelFormat::pf24bit;
  if (has_bitmap_) {
    bitmap_ = std::move(bmp);
    picture_ = QImage();
  } else {
    // Other depths are converted once here, so painting only ever meets a 24-bit bitmap or a
    // toolkit image.
    picture_ = BitmapToImage(bmp);
    bitmap_ = platform::Bitmap();
  }
  PictureChanged();
}

// A mutable reference is handed out, so a held bitmap is first turned into picture_ for good and
// released; edits through the result change what is painted, and the wrapped bitmap path stops
// being used until a bitmap is set again.
QImage& TImage::Picture() {
  if (has_bitmap_) {
    picture_ = BitmapToImage(bitmap_);
    bitmap_ = platform::Bitmap();
    has_bitmap_ = false;
  }
  return picture_;
}

// Both branches return a separate image, so the caller never shares pixels with the widget.
QImage TImage::Image() const { return has_bitmap_ ? BitmapToImage(bitmap_) : picture_.copy(); }

QSize TImage::PictureSize() const {
  return has_bitmap_ ? QSize(bitmap_.Width(), bitmap_.Height()) : picture_.size();
}

void TImage::ClearPicture() { SetPicture(QImage()); }

void TImage::PictureChanged() {
  const QSize size = PictureSize();
  // An empty picture does not resize the widget, so clearing keeps the last size.
  if (auto_size_ && !size.isEmpty()) setFixedSize(size);
  update();
}

void TImage::SetAutoSize(bool on) {
  auto_size_ = on;
  // Turning auto size off leaves the fixed size that is already set.
  if (on && !PictureSize().isEmpty()) setFixedSize(PictureSize());
}

void TImage::SetStretch(bool on, bool proportional) {
  stretch_ = on;
  proportional_ = proportional;
  update();
}

void TImage::SetCenter(bool on) {
  center_ = on;
  update();
}

QSize TImage::sizeHint() const { return PictureSize().isEmpty() ? QWidget::sizeHint() : PictureSize(); }

void TImage::paintEvent(QPaintEvent* event) {
  if (PictureSize().isEmpty()) return;
  // A bitmap picture is wrapped for drawing, not copied: at zoom 4 it has 63 MB.
  const QImage shown = has_bitmap_ ? QImage(bitmap_.Bits(), bitmap_.Width(), bitmap_.Height(),
                                            static_cast<qsizetype>(bitmap_.Stride()), QImage::Format_BGR888)
                                   : picture_;
  QPainter p(this);
  QRect target(QPoint(0, 0), shown.size());
  // With neither stretch nor centre, the picture sits at the top left at its own size.
  if (!stretch_ && !center_) {
    // Only the part the scroll box shows is drawn.
    const QRect part = event->rect() & target;
    if (!part.isEmpty()) p.drawImage(part.topLeft(), shown, part);
    return;
  }
  if (stretch_) {
    QSize s = shown.size();
    // Proportional scaling fits the picture inside the widget: 200x100 in a 300x300 widget becomes
    // 300x150, and without it the picture becomes 300x300.
    s.scale(size(), proportional_ ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
    target.setSize(s);
  }
  // Centring also works without stretch; then a picture larger than the widget overhangs on all
  // sides.
  if (center_) target.moveCenter(rect().center());
  p.drawImage(target, shown);
}

void TImage::mousePressEvent(QMouseEvent* event) {
  emit mousePressed(event);
  QWidget::mousePressEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  emit mouseMoved(event);
  QWidget::mouseMoveEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  emit mouseReleased(event);
  // The mouse signals go out before the base handler runs; clicked needs a left-button release
  // inside the widget, so a press dragged out and released outside does not count.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QWidget::mouseReleaseEvent(event);
}

void TImage::leaveEvent(QEvent* event) {
  emit mouseLeft();
  QWidget::leaveEvent(event);
}

// ---- TWaitCursor ----

TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

// The toolkit keeps override cursors on a stack; each TWaitCursor pushes one and its destructor
// pops one, so nested scopes put the cursor back in order.
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

// ---- TUpDown ----

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(17, 12);
    // While a button is held, auto repeat keeps emitting clicked: true for up, false for down.
    b->setAutoRepeat(true);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { emit clicked(true); });
  connect(down_, &QToolButton::clicked, this, [this] { emit clicked(false); });
}

// ---- TShape ----

TShape::TShape(QWidget* parent) : QFrame(parent) {}

void TShape::SetBrushColor(const QColor& color) {
  color_ = color;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  p.setBrush(color_);
  // The rectangle is one pixel smaller so that the right and bottom edges of the black outline
  // fall inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- TStatusBar ----

TStatusBar::TStatusBar(const std::vector<int>& widths, QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(true);
  for (size_t i = 0; i < widths.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QString("StatusBar1_Panel%1").arg(i));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setMinimumWidth(widths[i]);
    // Every panel but the last gets a fixed width; the last has only a minimum and, added with
    // stretch 1, takes the rest of the bar.
    if (i + 1 < widths.size()) panel->setMaximumWidth(widths[i]);
    addWidget(panel, i + 1 < widths.size() ? 0 : 1);
    panels_.push_back(panel);
  }
}

QLabel* TStatusBar::Panel(int index) const {
  // An index out of range gives null, so SetPanelText ignores it and PanelText returns empty text.
  return index >= 0 && index < PanelCount() ? panels_[static_cast<size_t>(index)] : nullptr;
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (QLabel* p = Panel(index)) p->setText(text);
}

QString TStatusBar::PanelText(int index) const {
  QLabel* p = Panel(index);
  return p ? p->text() : QString();
}

// ---- captions and hints ----

void SetCaption(QObject* control, const QString& text) {
  if (!control) return;
  // The order matters: menus, labels, buttons and group boxes are widgets too, so they must be
  // tested before the general widget case. A widget that is a tab page gets its tab's text; any
  // other widget gets its window title.
  if (auto* a = qobject_cast<QAction*>(control)) {
    a->setText(text);
  } else if (auto* m = qobject_cast<QMenu*>(control)) {
    m->setTitle(text);
  } else if (auto* l = qobject_cast<QLabel*>(control)) {
    l->setText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
    b->setText(text);
  } else if (auto* g = qobject_cast<QGroupBox*>(control)) {
    g->setTitle(text);
  } else if (auto* w = qobject_cast<QWidget*>(control)) {
    if (QTabWidget* tabs = OwnerTabs(w)) {
      tabs->setTabText(tabs->indexOf(w), text);
    } else {
      w->setWindowTitle(text);
    }
  }
}

QString Caption(const QObject* control) {
  if (!control) return {};
  // The checks follow SetCaption's order, so reading gives back the text that was set.
  if (auto* a = qobject_cast<const QAction*>(control)) return a->text();
  if (auto* m = qobject_cast<const QMenu*>(control)) return m->title();
  if (auto* l = qobject_cast<const QLabel*>(control)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(control)) return b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(control)) return g->title();
  if (auto* w = qobject_cast<const QWidget*>(control)) {
    if (QTabWidget* tabs = OwnerTabs(w)) return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(w)));
    return w->windowTitle();
  }
  return {};
}

void SetHint(QObject* control, const QString& text) {
  // Actions are not widgets, so their tooltip is set on its own; for null or any other object
  // nothing happens.
  if (auto* a = qobject_cast<QAction*>(control)) {
    a->setToolTip(text);
  } else if (auto* w = qobject_cast<QWidget*>(control)) {
    w->setToolTip(text);
  }
}

QString Hint(const QObject* control) {
  if (auto* a = qobject_cast<const QAction*>(control)) return a->toolTip();
  if (auto* w = qobject_cast<const QWidget*>(control)) return w->toolTip();
  return {};
}

QTabWidget* OwnerTabs(const QWidget* page) {
  if (!page) return nullptr;
  // A tab widget keeps its pages in a stacked widget, so a page's tab widget is its grandparent;
  // any other widget gives null.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  if (!stack) return nullptr;
  return qobject_cast<QTabWidget*>(stack->parentWidget());
}

void SetPageVisible(QWidget* page, bool visible) {
  QTabWidget* tabs = OwnerTabs(page);
  if (!tabs) return;
  const int index = tabs->indexOf(page);
  tabs->setTabVisible(index, visible);
  // A hidden tab must not stay the open one: the tab bar would show the rest of its caption
  // clipped over its neighbours. The first visible tab opens in its place.
  if (!visible && tabs->currentIndex() == index) {
    // Not a choice of the operator: nothing that remembers the open tab hears of it.
    const QSignalBlocker quiet(tabs);
    // When no tab is left visible, the hidden tab stays the current one.
    for (int i = 0; i < tabs->count(); ++i) {
      if (tabs->isTabVisible(i)) {
        tabs->setCurrentIndex(i);
        break;
      }
    }
  }
}

bool PageVisible(const QWidget* page) {
  QTabWidget* tabs = OwnerTabs(page);
  return tabs && tabs->isTabVisible(tabs->indexOf(const_cast<QWidget*>(page)));
}

void ActivatePage(QWidget* page) {
  if (QTabWidget* tabs = OwnerTabs(page)) tabs->setCurrentWidget(page);
}

bool IsActivePage(const QWidget* page) {
  QTabWidget* tabs = OwnerTabs(page);
  return tabs && tabs->currentWidget() == page;
}

// ---- TCaptionToolButton ----

void TCaptionToolButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton opt;
  initStyleOption(&opt);
  const QRect face = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this);
  const int margin = 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, this);
  // The caption is shortened with an ellipsis to the face width less the margin on both sides,
  // never below zero.
  opt.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, face.width() - margin));
  p.drawComplexControl(QStyle::CC_ToolButton, opt);
}

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(const QString& title, const std::vector<QString>& items, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (const QString& text : items) {
    auto* item = new QRadioButton(text, this);
    // Each button's id is its position in items_, so checkedId gives the item index, or -1 when
    // none is checked.
    group_->addButton(item, static_cast<int>(items_.size()));
    items_.push_back(item);
    layout->addWidget(item);
  }
  // idClicked is emitted for clicks, not for setChecked, so SetItemIndex does not emit clicked.
  connect(group_, &QButtonGroup::idClicked, this, [this] { emit clicked(); });
}

QRadioButton* TRadioGroup::Item(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (QRadioButton* item = Item(index)) {
    item->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked: unchecking the last needs it relaxed.
  group_->setExclusive(false);
  for (QRadioButton* item : items_) item->setChecked(false);
  group_->setExclusive(true);
}

}  // namespace app
