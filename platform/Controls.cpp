#include "platform/Controls.h"

#include "platform/ErrorReport.h"

#include <QApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <cmath>

namespace {

double Luminance(const QColor &colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QRgb rgb = colour.rgb();
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The bar's style asks for each item's size and draws it; an item with both
// a picture and a text is sized as its text plus the picture and a gap, and
// drawn by the style as text only, with the picture put in front of the text
// where the style draws it (so highlight colours stay the style's own).
class TMenuBarStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type != CT_MenuBarItem || !HasPictureAndText(item))
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const QSize text = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
        return QProxyStyle::sizeFromContents(type, option,
                                             QSize(PictureSide(widget) + Gap + text.width(), text.height()), widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuBarItem || !HasPictureAndText(item)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem textOnly = *item;
        textOnly.icon = QIcon();
        const int side = PictureSide(widget);
        FPicture = item->icon.pixmap(QSize(side, side), painter->device()->devicePixelRatio(),
                                     item->state & State_Enabled ? QIcon::Normal : QIcon::Disabled);
        FItem = item->rect;
        QProxyStyle::drawControl(element, &textOnly, painter, widget);
        FPicture = QPixmap();
    }

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole role) const override
    {
        if (FPicture.isNull() || text.isEmpty()) {
            QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
            return;
        }
        // Picture, gap and text, centred together where the text alone would
        // be; the picture, taller than the text, centred in the whole item.
        const int side = qRound(FPicture.deviceIndependentSize().width());
        const int textWidth = painter->fontMetrics().size(Qt::TextShowMnemonic, text).width();
        const int left = rect.left() + (rect.width() - (side + Gap + textWidth)) / 2;
        QProxyStyle::drawItemPixmap(painter, QRect(left, FItem.top(), side, FItem.height()), Qt::AlignCenter,
                                    FPicture);
        QProxyStyle::drawItemText(painter, QRect(left + side + Gap, rect.top(), textWidth, rect.height()),
                                  (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft, palette, enabled, text,
                                  role);
    }

private:
    static constexpr int Gap = 4;

    static bool HasPictureAndText(const QStyleOptionMenuItem *item)
    {
        return item && !item->icon.isNull() && !item->text.isEmpty();
    }

    int PictureSide(const QWidget *widget) const { return pixelMetric(PM_SmallIconSize, nullptr, widget); }

    // The picture and the place of the item being drawn, while it is drawn.
    mutable QPixmap FPicture;
    mutable QRect FItem;
};

} // namespace

QFont SansFont(int pixelSize, bool bold)
{
    // Liberation Sans (fonts-liberation2) is narrow enough for every text of
    // the fixed layouts; the desktop's usual sans serif, DejaVu Sans, is
    // wider and cuts "<Automatically detect best>".
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Readable(const QColor &colour, const QColor &background, double ratio)
{
    if (Contrast(colour, background) >= ratio)
        return colour;
    float hue, saturation, lightness, alpha;
    colour.toHsl().getHslF(&hue, &saturation, &lightness, &alpha);
    hue = std::max(hue, 0.0f); // grey has none
    const auto shade = [&](float l) { return QColor(QColor::fromHslF(hue, saturation, l).rgb()); };
    // Black and white always get there, against any background, for 4.5:1.
    const bool blackWorks = Contrast(Qt::black, background) >= ratio;
    const bool whiteWorks = Contrast(Qt::white, background) >= ratio;
    const bool darker = blackWorks && (Luminance(colour) <= Luminance(background) || !whiteWorks);
    // The contrast grows steadily from the colour's own lightness to the
    // end; the search keeps to the lightness nearest to it that works.
    float fails = lightness, works = darker ? 0.0f : 1.0f;
    for (int i = 0; i < 20; ++i) {
        const float middle = (fails + works) / 2;
        (Contrast(shade(middle), background) >= ratio ? works : fails) = middle;
    }
    return shade(works);
}

void ShowPicturesBesideText(QMenuBar *bar)
{
    // Over the style the application uses, owned by the bar.
    auto *style = new TMenuBarStyle(QApplication::style()->name());
    style->setParent(bar);
    bar->setStyle(style);
}

TButton::TButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick)
            RunHandler([this] { OnClick(this); });
    });
}

TLinkLabel::TLinkLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    SetColour();
}

// The label's own palette holds only its text colour; the link and window
// colours come from its window, so a new theme reaches it as a palette change.
void TLinkLabel::SetColour()
{
    const QPalette current = palette();
    QPalette own = current;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::WindowText,
                     Readable(current.color(group, QPalette::Link), current.color(group, QPalette::Window)));
    // An equal palette sends no change, so this ends here.
    setPalette(own);
}

void TLinkLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        SetColour();
    QLabel::changeEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        RunHandler([this] { OnClick(this); });
    QLabel::mouseReleaseEvent(event);
}
