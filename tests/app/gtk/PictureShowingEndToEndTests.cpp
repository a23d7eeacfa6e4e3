// Pictures as a user sees them, through the built program: a note's picture that lies outside
// the folder the program may read for it says so in its place (not "not found").

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AppEndToEndSupport.h" // before cairo and X11: gtest's names meet Xlib's macros otherwise

#include <cairo.h>

namespace pictureShowingEndToEndTests {

namespace {

// A JPEG-named picture (its bytes a PNG: the program goes by the bytes) of one colour.
void writePicture(const fs::path& path, int width, int height) {
    fs::create_directories(path.parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.6, 0.3);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

struct PictureShowingTest : AppEndToEndTest {};

} // namespace

// `penvarro Notes/projects/garden/garden-plan.md` showing ../../media/photo.jpg, which lies outside
// the folder the program may read for the note (the note's own, as no folder is pinned): its place
// says so and how to show it; a missing picture beside it says it is not found.
TEST_F(PictureShowingTest, APictureOutsideTheNotesFolderSaysWhyItIsNotShown) {
    writePicture(files / "Notes/media/photo.jpg", 40, 30);
    writePicture(files / "Notes/projects/garden/bed.png", 40, 30);
    const auto note = files / "Notes/projects/garden/garden-plan.md";
    std::ofstream(note) << "# Garden plan\n\n![](../../media/photo.jpg)\n\n![](bed.png)\n\n![](gone.png)\n";
    auto program = launch({note.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(program->logs("Image placeholder for ../../media/photo.jpg: Image outside the folder Penvarro may "
                              "read for this note \xE2\x80\x94 pin its folder to show it"))
        << program->log();
    ASSERT_TRUE(program->logs("Image placeholder for gone.png: Image not found")) << program->log();
    EXPECT_EQ(program->log().find("Image placeholder for ../../media/photo.jpg: Image not found"), std::string::npos);
    EXPECT_EQ(program->log().find("Image placeholder for bed.png"), std::string::npos) << "a picture inside shows";
}

} // namespace pictureShowingEndToEndTests
