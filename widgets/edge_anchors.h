#pragma once
#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// Keeps the children of a container at their designed distances from chosen edges while the
// container is resized, so that a form drawn at one size (the window's forms are placed in
// pixels) gives its extra room to the widgets that can use it (a table, a progress line) and
// moves the others along, instead of staying in a corner or losing buttons off its edge. At
// the designed size every child is exactly where the form put it.
class EdgeAnchors : public QObject
{
public:
    enum Edge {
        Left = 1,
        Right = 2,
        Top = 4,
        Bottom = 8,
        CentreH = 16,  // keeps its size and stays centred across the extra width
        CentreV = 32,
    };

    // designSize: the container's size the children's geometry was drawn for.
    EdgeAnchors(QWidget* container, QSize designSize);

    // child keeps its current geometry at the designed size; edges (Edge flags) say which of the
    // container's edges it keeps its distance to: both of a pair stretch it, one moves it, none
    // leaves it in place.
    void Anchor(QWidget* child, int edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* child;
        QRect designed;
        int edges;
    };

    void Place(const Anchored& anchored) const;

    QWidget* m_container;
    QSize m_designSize;
    std::vector<Anchored> m_children;
};
