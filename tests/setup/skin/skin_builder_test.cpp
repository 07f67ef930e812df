/*
 * Unit tests for the skin layer: colour, image-spec and integer-list attribute parsing, building a
 * control tree from inline window XML, rejecting broken skins, and horizontal box layout with hit
 * testing. The parsers are called directly and their output values checked case by case. Skins are
 * built through BuildSkinFromText, and the resulting Skin's window fields, root control and
 * warnings list are inspected. The layout test must call SetPos on the root before any control has
 * a position to compare.
 */
#include "setup/skin/skin_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "setup/skin/attribute_parser.h"
#include "setup/skin/box_layout.h"
#include "setup/skin/button.h"

namespace zuv::skin {
namespace {

TEST(AttributeParserTest, Colors) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t argb;
  };
  // Each case gives the input, whether parsing succeeds and the expected ARGB value. A six-digit
  // colour gets an opaque alpha, so #4E6EF2 reads as 0xFF4E6EF2. A missing '#', seven digits,
  // non-hex digits or a sign all fail.
  const Case cases[] = {{"#FF4E6EF2", true, 0xFF4E6EF2u}, {"#00000099", true, 0x00000099u},
                        {"#4E6EF2", true, 0xFF4E6EF2u},   {"FF4E6EF2", false, 0},
                        {"#FF4E6EF", false, 0},           {"#GG000000", false, 0},
                        {"#-1000000", false, 0},          {"", false, 0}};
  for (const Case& c : cases) {
    std::uint32_t value = 0;
    EXPECT_EQ(ParseColor(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.argb) << c.text;
    }
  }
}

TEST(AttributeParserTest, ImageSpecs) {
  ImageSpec spec;
  ASSERT_TRUE(ParseImageSpec("install.png", &spec));
  EXPECT_EQ(spec.file, "install.png");
  EXPECT_TRUE(spec.scale);
  // The same spec object is reused, so the parser must reset fields a spec leaves out; the colour
  // case checks that file is empty after the earlier file spec.
  ASSERT_TRUE(ParseImageSpec("file='min_icon.png' scale='false'", &spec));
  EXPECT_EQ(spec.file, "min_icon.png");
  EXPECT_FALSE(spec.scale);
  ASSERT_TRUE(ParseImageSpec("color='#FF079D55'", &spec));
  EXPECT_TRUE(spec.has_color);
  EXPECT_EQ(spec.color, 0xFF079D55u);
  EXPECT_TRUE(spec.file.empty());
  // An unclosed or unquoted value, an unknown key, a colour name and a non-boolean scale each make
  // the whole spec fail.
  for (const char* bad : {"file='x.png", "file=x.png", "size='3'", "color='red'", "scale='yes'"}) {
    EXPECT_FALSE(ParseImageSpec(bad, &spec)) << bad;
  }
  std::vector<int> numbers;
  // The count is the exact number of integers required, so a trailing comma, one value too many or
  // a non-digit character fails.
  EXPECT_TRUE(ParseIntList("0,0,640,40", 4, &numbers));
  EXPECT_EQ(numbers, (std::vector<int>{0, 0, 640, 40}));
  EXPECT_FALSE(ParseIntList("640,", 2, &numbers));
  EXPECT_FALSE(ParseIntList("640,460,1", 2, &numbers));
  EXPECT_FALSE(ParseIntList("64a", 1, &numbers));
}

TEST(SkinBuilderTest, BuildsTreeAndReportsUnknownParts) {
  Skin skin;
  std::string error;
  ASSERT_TRUE(BuildSkinFromText(
      "<Window size='300,200' caption='0,0,300,30' roundcorner='8,8'>"
      "<VerticalLayout name='root'><Button name='b' width='40' height='20' glow='1'/>"
      "<Slider/><Label name='l'><Label/></Label></VerticalLayout></Window>",
      &skin, &error))
      << error;
  EXPECT_EQ(skin.window.width, 300);
  EXPECT_EQ(skin.window.caption, (Rect{0, 0, 300, 30}));
  EXPECT_EQ(skin.window.round_x, 8);
  auto* root = dynamic_cast<BoxLayout*>(skin.root.get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->children().size(), 2u);
  EXPECT_NE(dynamic_cast<Button*>(root->FindByName("b")), nullptr);
  // Unknown parts do not fail the build. The glow attribute, the Slider element and the Label
  // nested inside a Label each add one warning and are left out, which is why root keeps only two
  // children.
  EXPECT_EQ(skin.warnings.size(), 3u);  // glow, Slider, Label inside Label
}

TEST(SkinBuilderTest, RejectsBrokenSkins) {
  const char* cases[] = {
      "<Window size='10,10'><VerticalLayout>",                      // not well-formed
      "<Dialog size='10,10'><VerticalLayout/></Dialog>",            // no Window
      "<Window><VerticalLayout/></Window>",                         // no size
      "<Window size='10'><VerticalLayout/></Window>",               // bad size
      "<Window size='10,10'></Window>",                             // no root
      "<Window size='10,10'><VerticalLayout/><Control/></Window>",  // two roots
      "<Window size='10,10'><Slider/></Window>",                    // unknown root
  };
  for (const char* text : cases) {
    Skin skin;
    std::string error;
    // A failure must also leave a non-empty error message.
    EXPECT_FALSE(BuildSkinFromText(text, &skin, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  Skin skin;
  std::string error;
  // A file that cannot be read fails the same way as bad text.
  EXPECT_FALSE(BuildSkinFromFile("/nonexistent/main.xml", &skin, &error));
}

TEST(BoxLayoutTest, FixedFirstThenSharedCentredAcross) {
  Skin skin;
  std::string error;
  ASSERT_TRUE(BuildSkinFromText(
      "<Window size='101,50'><HorizontalLayout childvalign='vcenter'>"
      "<Control name='a'/><Control name='fixed' width='40' height='10'/><Control name='b'/>"
      "<Control name='hidden' width='30' visible='false'/></HorizontalLayout></Window>",
      &skin, &error))
      << error;
  // Worked example at width 101: fixed takes its 40 first, and hidden is skipped despite its
  // width. The remaining 61 is shared by a and b as 31 and 30, with the extra pixel going to the
  // first. The shared children fill the full height of 50, while vcenter puts fixed, 10 high, at
  // (50-10)/2 = 20.
  skin.root->SetPos(Rect{0, 0, 101, 50});
  EXPECT_EQ(skin.root->FindByName("a")->pos(), (Rect{0, 0, 31, 50}));
  EXPECT_EQ(skin.root->FindByName("fixed")->pos(), (Rect{31, 20, 71, 30}));
  EXPECT_EQ(skin.root->FindByName("b")->pos(), (Rect{71, 0, 101, 50}));
  // Hit testing answers the deepest control under the point. At (50,5) the point is above the
  // 10-pixel-high fixed control, so the layout itself is returned.
  EXPECT_EQ(skin.root->FindAt(50, 25), skin.root->FindByName("fixed"));
  EXPECT_EQ(skin.root->FindAt(50, 5), skin.root.get());
}

}  // namespace
}  // namespace zuv::skin
