/*
 * Computes the message dialog's pixel layout from a character size, the screen, the measured text
 * and a button set. ComputeMetrics scales fixed counts by a quarter of the character width and an
 * eighth of its height through MulDiv. LayOutLangMessage then sizes the icon-and-text block, the
 * button row and the client area from those metrics, centres the outer window, and places the
 * buttons. The default and cancel roles come from fixed candidate lists and are flagged on the
 * matching placements.
 */
#include "MessDlgs/Layout.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "MessDlgs/LangTables.h"

namespace pagimor {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  // |a × b| < 2^62 and |c| <= 2^31 both fit 64 bits, so nothing here overflows.
  const std::int64_t product = std::int64_t{a} * std::int64_t{b};
  const bool negative = (product < 0) != (c < 0);
  // Magnitudes are taken in unsigned arithmetic, so negating a negative value cannot overflow a
  // signed type.
  const std::uint64_t p = product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  // c is widened first because the magnitude of INT32_MIN, 2^31, has no positive int32.
  const std::uint64_t d = c < 0 ? 0 - static_cast<std::uint64_t>(std::int64_t{c}) : static_cast<std::uint64_t>(c);
  std::uint64_t q = p / d;
  // A remainder of at least half the divisor rounds the magnitude up. For example, 10 × 7 ÷ 4 is
  // 17 remainder 2, and 4 >= 4 gives 18; with a negative product the result is -18.
  if (2 * (p % d) >= d) ++q;  // halves go away from zero
  // A negative result may reach 2^31, since INT32_MIN lies one further from zero than INT32_MAX.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 31 : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (q > limit) return -1;
  return negative ? static_cast<std::int32_t>(0 - static_cast<std::int64_t>(q)) : static_cast<std::int32_t>(q);
}

CharSize AverageCharSize(const TextCanvas& canvas) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const Size extent = canvas.MeasureLine(kLetters);
  return {extent.width / static_cast<std::int32_t>(kLetters.size()), extent.height};
}

LayoutMetrics ComputeMetrics(CharSize unit) {
  const std::int32_t x = unit.width;
  const std::int32_t y = unit.height;
  // With a unit of 7×16, the margins are 14 and 16, buttonWidth is 350 ÷ 4 = 87.5, rounded to 88,
  // and buttonHeight is 28.
  return {
      .horizontalMargin = MulDiv(8, x, 4),
      .verticalMargin = MulDiv(8, y, 8),
      .horizontalSpacing = MulDiv(10, x, 4),
      .verticalSpacing = MulDiv(10, y, 8),
      .buttonWidth = MulDiv(50, x, 4),
      .buttonHeight = MulDiv(14, y, 8),
      .buttonSpacing = MulDiv(4, x, 4),
  };
}

namespace {

// The role goes to the first candidate in the set, else to the fallback;
// when the fallback is not in the set either, no button has the role.
std::optional<LangMessageButton> RoleOf(LangMessageButtons buttons, LangMessageButton first,
                                        LangMessageButton second, LangMessageButton fallback) {
  // With only Yes and No in the set, the default role falls to Yes and the cancel role to No.
  const LangMessageButton choice = HasButton(buttons, first) ? first : HasButton(buttons, second) ? second : fallback;
  if (HasButton(buttons, choice)) return choice;
  return std::nullopt;
}

}  // namespace

std::optional<LangMessageButton> DefaultButtonOf(LangMessageButtons buttons) {
  return RoleOf(buttons, LangMessageButton::OK, LangMessageButton::Yes, LangMessageButton::Retry);
}

std::optional<LangMessageButton> CancelButtonOf(LangMessageButtons buttons) {
  return RoleOf(buttons, LangMessageButton::Cancel, LangMessageButton::No, LangMessageButton::OK);
}

int CountButtons(LangMessageButtons buttons) {
  int n = 0;
  for (int id = 0; id < kLangMessageButtonCount; ++id) {
    if (HasButton(buttons, static_cast<LangMessageButton>(id))) ++n;
  }
  return n;
}

Point CentreOnScreen(Size screen, Size outer) {
  return {screen.width / 2 - outer.width / 2, screen.height / 2 - outer.height / 2};
}

MessageLayout LayOutLangMessage(const LayoutInput& input) {
  MessageLayout out;
  const LayoutMetrics& m = out.metrics = ComputeMetrics(input.unit);
  const bool hasIcon = TypeIcon(input.type) != StockIcon::NoIcon;

  out.iconText = input.text;
  if (hasIcon) {
    out.iconText.width += kIconSize + m.horizontalSpacing;
    out.iconText.height = std::max(out.iconText.height, kIconSize);
  }

  const int n = CountButtons(input.buttons);
  // n buttons have n - 1 gaps between them.
  out.buttonGroupWidth = n == 0 ? 0 : n * m.buttonWidth + (n - 1) * m.buttonSpacing;

  out.client.width = std::max(out.iconText.width, out.buttonGroupWidth) + 2 * m.horizontalMargin;
  // From top to bottom: margin, icon and text, spacing, the button row, then margin.
  out.client.height = out.iconText.height + m.buttonHeight + m.verticalSpacing + 2 * m.verticalMargin;
  out.origin = CentreOnScreen(
      input.screen, {out.client.width + input.frame.width, out.client.height + input.frame.height});

  if (hasIcon) out.icon = Rect{m.horizontalMargin, m.verticalMargin, kIconSize, kIconSize};
  // The label sits to the right of the icon and its spacing, or at the margin when there is no
  // icon.
  out.message = {out.iconText.width - input.text.width + m.horizontalMargin, m.verticalMargin, input.text.width,
                 input.text.height};

  out.defaultButton = DefaultButtonOf(input.buttons);
  out.cancelButton = CancelButtonOf(input.buttons);

  // The row is centred in the client area, and odd leftovers are truncated towards the left.
  std::int32_t x = (out.client.width - out.buttonGroupWidth) / 2;
  const std::int32_t top = out.iconText.height + m.verticalMargin + m.verticalSpacing;
  // Walking identifiers in order sets the left-to-right order of the buttons.
  for (int i = 0; i < kLangMessageButtonCount; ++i) {
    const auto id = static_cast<LangMessageButton>(i);
    if (!HasButton(input.buttons, id)) continue;
    out.buttons.push_back({.id = id,
                           .bounds = {x, top, m.buttonWidth, m.buttonHeight},
                           .isDefault = out.defaultButton == id,
                           .isCancel = out.cancelButton == id});
    x += m.buttonWidth + m.buttonSpacing;
  }
  return out;
}

std::int32_t CheckedHelpContext(std::int32_t helpContext) {
  // INT32_MIN is refused because negating it would overflow.
  if (helpContext == std::numeric_limits<std::int32_t>::min()) {
    throw std::out_of_range("The help context -2147483648 is out of range.");
  }
  return helpContext;
}

}  // namespace pagimor
