/*
 * Records drawing calls as EMF records for a Metafile: each call emits records into body_, counts
 * them and widens the drawn bounds. selected_ mirrors what the recorded stream currently has
 * selected: pen, brush, font, mix mode, and text and background settings. An object or setting is
 * therefore emitted only when it differs from that state. Created objects occupy slots in a handle
 * table and are deleted once neither the current selection nor a saved state uses them. Close
 * wraps the body in a header and an end record and hands the bytes to the target; after that,
 * drawing throws.
 */
#include "platform/metafile/metafile_canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/base/cp1252.h"
#include "platform/fonts/canvas_text.h"
#include "platform/metafile/little_endian.h"

namespace platform {
namespace {

// Enum values not listed fall back to a solid pen.
uint32_t PenStyleCode(TPenStyle s) {
  switch (s) {
    case TPenStyle::psSolid: return PS_SOLID;
    case TPenStyle::psDash: return PS_DASH;
    case TPenStyle::psDot: return PS_DOT;
    case TPenStyle::psDashDot: return PS_DASHDOT;
    case TPenStyle::psDashDotDot: return PS_DASHDOTDOT;
    case TPenStyle::psClear: return PS_NULL;
    case TPenStyle::psInsideFrame: return PS_INSIDEFRAME;
  }
  return PS_SOLID;
}

// The reference device is a whole number of 5-inch steps, so that its size in millimetres is
// a whole number too (5 in = 127 mm) and its resolution can be read back exactly.
int DeviceInches(int extent, int inch) {
  // Rounds the extent up to whole inches, then up to a multiple of 5. Example at 100 units an
  // inch: 1100 is 11 inches, rounded up to 15; an extent of 0 still gives the minimum of 5.
  const int inches = (extent + inch - 1) / inch;
  return std::max(5, (inches + 4) / 5 * 5);
}

bool Fits16(const TPoint& p) {
  return p.X >= std::numeric_limits<int16_t>::min() && p.X <= std::numeric_limits<int16_t>::max() &&
         p.Y >= std::numeric_limits<int16_t>::min() && p.Y <= std::numeric_limits<int16_t>::max();
}

}  // namespace

MetafileCanvas::MetafileCanvas(Metafile& target, int dpi) : target_(target), dpi_(dpi) {
  if (dpi < 1 || dpi > kMaxMetafileResolution)
    throw std::invalid_argument("reference resolution " + std::to_string(dpi) + " dpi outside 1.." +
                                std::to_string(kMaxMetafileResolution));
  // The target's size in pixels at the reference resolution, rounded to nearest: a width of 850 at
  // 100 units an inch and 96 dpi gives 816.
  width_px_ = static_cast<int>(std::llround(static_cast<double>(target.Width()) * dpi / target.Inch()));
  height_px_ = static_cast<int>(std::llround(static_cast<double>(target.Height()) * dpi / target.Inch()));
}

void MetafileCanvas::CheckOpen() const {
  // Every drawing method calls this first, so after Close nothing more is written into body_.
  if (closed_) throw std::logic_error("drawing on a metafile canvas that has been closed");
}

void MetafileCanvas::Emit(const EmfRecord& record) {
  // Every emitted record is counted, so Close can put the total in the header.
  WriteEmfRecord(body_, record);
  ++record_count_;
}

// Returns the lowest free index from 1 up, or else grows the table by one. Growth stops at the
// 16-bit maximum because the header's handle count is 16 bits. max_slots_ keeps the largest size
// reached, which Close records as that count.
uint32_t MetafileCanvas::TakeSlot() {
  for (size_t i = 1; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = true;
      return static_cast<uint32_t>(i);
    }
  }
  if (slots_.size() >= std::numeric_limits<uint16_t>::max())
    throw std::length_error("metafile handle table full");
  slots_.push_back(true);
  max_slots_ = std::max(max_slots_, slots_.size());
  return static_cast<uint32_t>(slots_.size() - 1);
}

void MetafileCanvas::FreeSlot(uint32_t slot) {
  // The object is deleted in the recorded stream before its slot is marked free, so a later
  // TakeSlot can reuse the index for a new object.
  Emit(EmrDeleteObject{slot});
  slots_[slot] = false;
}

// A slot stays in use while the current selection or any saved state names it, because RestoreDC
// can make a saved object current again. The Realize methods call this after selecting their new
// object, so the object it replaced is no longer selected when it is deleted.
void MetafileCanvas::ReleaseUnused() {
  for (size_t i = 1; i < slots_.size(); ++i) {
    if (!slots_[i]) continue;
    const auto slot = static_cast<uint32_t>(i);
    bool used = selected_.pen_slot == slot || selected_.brush_slot == slot || selected_.font_slot == slot;
    for (const Selection& s : saved_)
      used = used || s.pen_slot == slot || s.brush_slot == slot || s.font_slot == slot;
    if (!used) FreeSlot(slot);
  }
}

void MetafileCanvas::RealizePen() {
  // The mix mode is separate state, not part of the pen, so it is checked even when the pen is
  // unchanged. pmNot selects inverting; every other mode selects plain copying.
  const uint32_t rop2 = pen_.Mode == TPenMode::pmNot ? R2_NOT : R2_COPYPEN;
  if (rop2 != selected_.rop2) {
    Emit(EmrValue{EMR_SETROP2, rop2});
    selected_.rop2 = rop2;
  }
  // selected_.pen holds the last pen emitted, so drawing again with an equal pen adds no records.
  if (selected_.pen && *selected_.pen == pen_) return;
  EmrCreatePen rec;
  rec.ihPen = TakeSlot();
  rec.PenStyle = PenStyleCode(pen_.Style);
  rec.Width = std::max(0, pen_.Width);
  // Only the low 24 bits are stored; the top byte of the colour value is dropped.
  rec.Color = static_cast<uint32_t>(pen_.Color) & 0x00FFFFFFu;
  Emit(rec);
  Emit(EmrSelectObject{rec.ihPen});
  selected_.pen = pen_;
  selected_.pen_slot = rec.ihPen;
  ReleaseUnused();
}

void MetafileCanvas::RealizeBrush() {
  // Cached like the pen: an equal brush emits nothing.
  if (selected_.brush && *selected_.brush == brush_) return;
  EmrCreateBrushIndirect rec;
  rec.ihBrush = TakeSlot();
  // Any style other than bsClear is recorded as a solid brush.
  rec.BrushStyle = brush_.Style == TBrushStyle::bsClear ? BS_NULL : BS_SOLID;
  rec.Color = static_cast<uint32_t>(brush_.Color) & 0x00FFFFFFu;
  Emit(rec);
  Emit(EmrSelectObject{rec.ihBrush});
  selected_.brush = brush_;
  selected_.brush_slot = rec.ihBrush;
  ReleaseUnused();
}

// Measurements use the reference dpi, so they agree with the font height RealizeFont records.
TCanvasFont CanvasFontOf(const TMetafileFont& f, int dpi) {
  TCanvasFont c;
  c.Name = f.Name;
  c.Size = f.Size;
  c.Height = f.Height;
  c.Style = f.Style;
  c.Color = f.Color;
  c.PixelsPerInch = dpi;
  return c;
}

void MetafileCanvas::RealizeFont() {
  if (selected_.font && *selected_.font == font_) return;
  const uint32_t slot = TakeSlot();
  // The wide logical font: height, width, escapement, orientation, weight, the italic,
  // underline, strike-out and character-set bytes, four precision bytes, 32 face characters.
  std::vector<uint8_t> p;
  Put32(p, slot);
  // A zero Height is derived from the point size: 10 pt at 96 dpi gives -13 (13.33 rounded). The
  // negative sign asks the logical font for character height rather than cell height.
  const int height =
      font_.Height != 0 ? font_.Height : -static_cast<int>(std::lround(static_cast<double>(font_.Size) * dpi_ / 72));
  Put32(p, static_cast<uint32_t>(height));
  Put32(p, 0);
  // Escapement and orientation both take the same Orientation value.
  Put32(p, static_cast<uint32_t>(font_.Orientation));
  Put32(p, static_cast<uint32_t>(font_.Orientation));
  // Style bits: 1 selects weight 700 instead of 400, and 2, 4 and 8 give the italic, underline and
  // strike-out bytes.
  Put32(p, (font_.Style & 1) ? 700 : 400);
  p.push_back((font_.Style & 2) ? 1 : 0);
  p.push_back((font_.Style & 4) ? 1 : 0);
  p.push_back((font_.Style & 8) ? 1 : 0);
  p.push_back(font_.Charset);
  p.insert(p.end(), 4, 0);
  std::u16string face = Utf8ToUtf16(font_.Name);
  // Longer names are cut to 31 characters and shorter ones zero-padded; with the terminator, the
  // face field is always 32 characters, 64 bytes.
  face.resize(31);
  face.push_back(0);
  for (char16_t c : face) Put16(p, c);
  // There is no modelled type for this record, so the payload built here goes out as a raw record.
  Emit(EmrUnknown{EMR_EXTCREATEFONTINDIRECTW, std::move(p)});
  Emit(EmrSelectObject{slot});
  selected_.font = font_;
  selected_.font_slot = slot;
  ReleaseUnused();
}

// Measures with font_, which the next TextOut will select, not with the font last recorded.
int MetafileCanvas::TextWidth(std::u16string_view text) const {
  return TextExtent(CanvasFontOf(font_, dpi_), text).Width;
}

int MetafileCanvas::TextHeight(std::u16string_view text) const {
  return TextExtent(CanvasFontOf(font_, dpi_), text).Height;
}

void MetafileCanvas::TextOut(int x, int y, std::u16string_view text) {
  CheckOpen();
  RealizeFont();
  const uint32_t color = static_cast<uint32_t>(font_.Color) & 0x00FFFFFFu;
  // Text colour, background mode and background colour are emitted only when they change. The
  // background colour is set only when the brush is solid, the only case that paints a background.
  if (color != selected_.text_color) {
    Emit(EmrValue{EMR_SETTEXTCOLOR, color});
    selected_.text_color = color;
  }
  const bool opaque = brush_.Style == TBrushStyle::bsSolid;
  const uint32_t mode = opaque ? OPAQUE : TRANSPARENT;
  if (mode != selected_.bk_mode) {
    Emit(EmrValue{EMR_SETBKMODE, mode});
    selected_.bk_mode = mode;
  }
  const uint32_t bk = static_cast<uint32_t>(brush_.Color) & 0x00FFFFFFu;
  if (opaque && bk != selected_.bk_color) {
    Emit(EmrValue{EMR_SETBKCOLOR, bk});
    selected_.bk_color = bk;
  }

  const TCanvasFont cf = CanvasFontOf(font_, dpi_);
  const TTextExtent box = TextExtent(cf, text);
  // Every character's advance, so that the text's extent survives the recording.
  std::vector<int32_t> dx;
  dx.reserve(text.size());
  int sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each advance is the prefix's width up to this character minus the widths already given, so
    // the advances add up to the width of the whole text. Prefix widths 7, 13 and 20 give advances
    // 7, 6 and 7.
    const int w = TextExtent(cf, text.substr(0, i + 1)).Width - sum;
    dx.push_back(w);
    sum += w;
  }
  // rect excludes its right and bottom edges; bounds below is the same box made inclusive. Empty
  // text gets the empty rectangle in both.
  const EmfRect rect = text.empty() ? EmfRect{0, 0, -1, -1} : EmfRect{x, y, x + sum, y + box.Height};

  // Bounds, graphics mode, x and y scale, then the text block: reference point, count, string
  // offset, options, rectangle and spacing-array offset; the characters and the spacing follow.
  constexpr uint32_t kTextAt = 76;
  // Offsets count from the record's start, so kTextAt is the 8-byte prefix plus 68 bytes of
  // fields. The string is padded to a multiple of 4 bytes: 3 characters (6 bytes) put the spacing
  // at 84.
  const uint32_t dx_at = kTextAt + static_cast<uint32_t>((text.size() * 2 + 3) / 4 * 4);
  std::vector<uint8_t> p;
  const EmfRect bounds = text.empty() ? EmfRect{0, 0, -1, -1} : EmfRect{x, y, x + sum - 1, y + box.Height - 1};
  for (int32_t v : {bounds.Left, bounds.Top, bounds.Right, bounds.Bottom}) Put32(p, static_cast<uint32_t>(v));
  Put32(p, 1);  // compatible graphics mode
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, static_cast<uint32_t>(x));
  Put32(p, static_cast<uint32_t>(y));
  Put32(p, static_cast<uint32_t>(text.size()));
  Put32(p, kTextAt);
  Put32(p, 0);  // no options: the background follows the background mode
  // The rectangle is the text box when the background is painted, empty otherwise.
  const EmfRect rcl = opaque ? rect : EmfRect{0, 0, -1, -1};
  for (int32_t v : {rcl.Left, rcl.Top, rcl.Right, rcl.Bottom}) Put32(p, static_cast<uint32_t>(v));
  Put32(p, text.empty() ? 0 : dx_at);
  for (char16_t c : text) Put16(p, c);
  while (p.size() + 8 < dx_at) p.push_back(0);
  if (!text.empty())
    for (int32_t w : dx) Put32(p, static_cast<uint32_t>(w));
  Emit(EmrUnknown{EMR_EXTTEXTOUTW, std::move(p)});
  // Only non-empty text widens the drawn bounds.
  if (!text.empty()) ExtendBox(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

void MetafileCanvas::Extend(int x, int y) {
  // The first point sets the bounds outright; there is no empty state to widen from.
  if (!has_bounds_) {
    bounds_ = {x, y, x, y};
    has_bounds_ = true;
    return;
  }
  bounds_.Left = std::min(bounds_.Left, x);
  bounds_.Top = std::min(bounds_.Top, y);
  bounds_.Right = std::max(bounds_.Right, x);
  bounds_.Bottom = std::max(bounds_.Bottom, y);
}

void MetafileCanvas::ExtendBox(int x1, int y1, int x2, int y2) {
  // Boxes exclude their right and bottom edges; the header's bounds are inclusive.
  const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  Extend(l, t);
  // Example: (10, 20, 30, 40) widens to 10, 20 and 29, 39. A box of zero width or height keeps its
  // single edge instead of going one below it.
  Extend(r > l ? r - 1 : r, b > t ? b - 1 : b);
}

void MetafileCanvas::MoveTo(int x, int y) {
  CheckOpen();
  // Moving draws nothing, so no pen is realized and the bounds stay as they are; pen_pos_ gives
  // LineTo its start.
  Emit(EmrPointRecord{EMR_MOVETOEX, {x, y}});
  pen_pos_ = {x, y};
}

void MetafileCanvas::LineTo(int x, int y) {
  CheckOpen();
  RealizePen();
  Emit(EmrPointRecord{EMR_LINETO, {x, y}});
  // Both ends widen the bounds, since the line starts where the last MoveTo or LineTo left the
  // pen.
  Extend(pen_pos_.X, pen_pos_.Y);
  Extend(x, y);
  pen_pos_ = {x, y};
}

void MetafileCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  CheckOpen();
  RealizePen();
  RealizeBrush();
  Emit(EmrBox{EMR_RECTANGLE, {x1, y1, x2, y2}});
  ExtendBox(x1, y1, x2, y2);
}

void MetafileCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  CheckOpen();
  RealizePen();
  RealizeBrush();
  Emit(EmrBox{EMR_ELLIPSE, {x1, y1, x2, y2}});
  ExtendBox(x1, y1, x2, y2);
}

void MetafileCanvas::RoundRect(int x1, int y1, int x2, int y2, int corner_width, int corner_height) {
  CheckOpen();
  RealizePen();
  RealizeBrush();
  Emit(EmrRoundRect{{x1, y1, x2, y2}, {corner_width, corner_height}});
  ExtendBox(x1, y1, x2, y2);
}

void MetafileCanvas::ArcRecord(uint32_t type, bool filled, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                               int y4) {
  CheckOpen();
  RealizePen();
  // Only the closed shapes need the brush. The bounds take the whole ellipse box, not only the
  // part of it the arc covers.
  if (filled) RealizeBrush();
  EmrArc rec;
  rec.Type = type;
  rec.Box = {x1, y1, x2, y2};
  rec.Start = {x3, y3};
  rec.End = {x4, y4};
  Emit(rec);
  ExtendBox(x1, y1, x2, y2);
}

void MetafileCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  ArcRecord(EMR_ARC, false, x1, y1, x2, y2, x3, y3, x4, y4);
}
void MetafileCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  ArcRecord(EMR_CHORD, true, x1, y1, x2, y2, x3, y3, x4, y4);
}
void MetafileCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  ArcRecord(EMR_PIE, true, x1, y1, x2, y2, x3, y3, x4, y4);
}

void MetafileCanvas::PolyRecord(bool polygon, std::span<const TPoint> points) {
  CheckOpen();
  // An empty list emits nothing, not even a pen.
  if (points.empty()) return;
  RealizePen();
  if (polygon) RealizeBrush();
  // The 16-bit record types are used when every point fits, storing 4 bytes per point instead of
  // 8.
  const bool small = std::all_of(points.begin(), points.end(), Fits16);
  EmrPoly rec;
  rec.Type = polygon ? (small ? EMR_POLYGON16 : EMR_POLYGON) : (small ? EMR_POLYLINE16 : EMR_POLYLINE);
  rec.Points.reserve(points.size());
  // The inclusive box of the points, used both as the record's bounds and to widen the canvas
  // bounds.
  EmfRect b{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& p : points) {
    rec.Points.push_back({p.X, p.Y});
    b.Left = std::min(b.Left, p.X);
    b.Top = std::min(b.Top, p.Y);
    b.Right = std::max(b.Right, p.X);
    b.Bottom = std::max(b.Bottom, p.Y);
  }
  rec.Bounds = b;
  Emit(rec);
  Extend(b.Left, b.Top);
  Extend(b.Right, b.Bottom);
}

void MetafileCanvas::Polygon(std::span<const TPoint> points) { PolyRecord(true, points); }
void MetafileCanvas::Polyline(std::span<const TPoint> points) { PolyRecord(false, points); }

void MetafileCanvas::IntersectClipRect(int x1, int y1, int x2, int y2) {
  CheckOpen();
  // Clipping needs no pen or brush and does not widen the drawn bounds.
  Emit(EmrBox{EMR_INTERSECTCLIPRECT, {x1, y1, x2, y2}});
}

void MetafileCanvas::SaveDC() {
  CheckOpen();
  Emit(EmrSaveDC{});
  // The cache is saved as well, so RestoreDC can put back what the player had selected at that
  // level.
  saved_.push_back(selected_);
}

void MetafileCanvas::RestoreDC(int saved) {
  CheckOpen();
  const int depth = static_cast<int>(saved_.size());
  // The level that becomes current again: 1 is the first state saved.
  const int level = saved < 0 ? depth + saved + 1 : saved;
  if (saved == 0 || level < 1 || level > depth)
    throw std::invalid_argument("no saved drawing state " + std::to_string(saved) + " to restore");
  // The caller's value is recorded as given, negative ones included, so the player resolves it the
  // same way.
  Emit(EmrValue{EMR_RESTOREDC, static_cast<uint32_t>(saved)});
  selected_ = saved_[static_cast<size_t>(level - 1)];
  saved_.resize(static_cast<size_t>(level - 1));
  // Objects held only by the discarded states are deleted now.
  ReleaseUnused();
}

void MetafileCanvas::Close() {
  // A second Close does nothing.
  if (closed_) return;
  closed_ = true;
  saved_.clear();
  selected_ = Selection{};
  // With no selection and no saved state left, this deletes every object still in the table before
  // the totals are taken.
  ReleaseUnused();

  EmrHeader h;
  // {0, 0, -1, -1} marks that nothing was drawn.
  h.Bounds = has_bounds_ ? bounds_ : EmfRect{0, 0, -1, -1};
  h.Frame = target_.FrameRect();
  const int inch = target_.Inch();
  const int kx = DeviceInches(target_.Width(), inch);
  const int ky = DeviceInches(target_.Height(), inch);
  h.Device = {kx * dpi_, ky * dpi_};
  // kx is a multiple of 5, so the millimetres come out exact: 15 inches give 381 mm, 381000
  // micrometres, and a device 15 times dpi pixels wide.
  h.Millimeters = {kx / 5 * 127, ky / 5 * 127};
  h.Micrometers = {kx * 25400, ky * 25400};
  h.Handles = static_cast<uint16_t>(max_slots_);
  // Adds the header and the end record to the body's records.
  h.Records = record_count_ + 2;

  std::vector<uint8_t> header;
  WriteEmfRecord(header, h);
  std::vector<uint8_t> eof;
  WriteEmfRecord(eof, EmrEof{});
  // The header is written once to learn its length, because Bytes is one of its own fields. Its
  // length does not depend on Bytes, so the rewrite below has the same size.
  h.Bytes = static_cast<uint32_t>(header.size() + body_.size() + eof.size());
  header.clear();
  WriteEmfRecord(header, h);

  std::vector<uint8_t> data;
  data.reserve(h.Bytes);
  data.insert(data.end(), header.begin(), header.end());
  data.insert(data.end(), body_.begin(), body_.end());
  data.insert(data.end(), eof.begin(), eof.end());
  // body_ is emptied once its bytes are copied; closed_ stops anything new from being written to
  // it.
  body_.clear();
  target_.SetData(std::move(data));
}

}  // namespace platform
