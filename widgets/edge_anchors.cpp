#include "widgets/edge_anchors.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

// One axis: where a child of designed start and length goes when the container grew by extra.
void Spread(int edges, int lowEdge, int highEdge, int centre, int extra, int* start, int* length)
{
    const bool low = (edges & lowEdge) != 0;
    const bool high = (edges & highEdge) != 0;
    if (low && high)
        *length += extra;
    else if (high)
        *start += extra;
    else if ((edges & centre) != 0)
        *start += extra / 2;
}

}  // namespace

EdgeAnchors::EdgeAnchors(QWidget* container, QSize designSize)
    : QObject(container), m_container(container), m_designSize(designSize)
{
    container->installEventFilter(this);
}

void EdgeAnchors::Anchor(QWidget* child, int edges)
{
    // Placed at the container's next resize: until it is laid out (shown), it has no real size.
    m_children.push_back({child, child->geometry(), edges});
}

bool EdgeAnchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_container && event->type() == QEvent::Resize)
        for (const Anchored& anchored : m_children)
            Place(anchored);
    return QObject::eventFilter(watched, event);
}

void EdgeAnchors::Place(const Anchored& anchored) const
{
    // A container smaller than designed keeps the designed places (the window's minimum size
    // keeps it from happening).
    const int extraWidth = std::max(0, m_container->width() - m_designSize.width());
    const int extraHeight = std::max(0, m_container->height() - m_designSize.height());
    int x = anchored.designed.x();
    int width = anchored.designed.width();
    int y = anchored.designed.y();
    int height = anchored.designed.height();
    Spread(anchored.edges, Left, Right, CentreH, extraWidth, &x, &width);
    Spread(anchored.edges, Top, Bottom, CentreV, extraHeight, &y, &height);
    anchored.child->setGeometry(x, y, width, height);
}
