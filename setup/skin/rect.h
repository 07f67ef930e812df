/*
 * An integer rectangle given by its four edges; width and height are differences of those edges.
 */
#ifndef SETUP_SKIN_RECT_H_
#define SETUP_SKIN_RECT_H_

namespace zuv::skin {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  // Half-open: points on the right and bottom edges lie outside.
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

}  // namespace zuv::skin

#endif  // SETUP_SKIN_RECT_H_
