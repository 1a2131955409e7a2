// SPDX-License-Identifier: MIT
/* The picture job as one libvips pipeline, the peer textfx is measured
 * against: the text's ink cell tiled over the photo (replicate, crop), the
 * photo's pixels under ink and black elsewhere (ifthenelse), saved as PNG
 * at zlib level 6 with adaptive filters, as textfx saves. No file between
 * the steps; the photo is read once, in order.
 *   vips_job PHOTO.jpg CELL.png OUT.png */
#include <stdio.h>
#include <vips/vips.h>

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  if (argc != 4) {
    fprintf(stderr, "usage: %s PHOTO.jpg CELL.png OUT.png\n", argv[0]);
    return 2;
  }
  VipsImage* photo = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  VipsImage* cell = vips_image_new_from_file(argv[2], NULL);
  if (!photo || !cell) vips_error_exit(NULL);
  const int w = photo->Xsize, h = photo->Ysize;
  const int across = (w + cell->Xsize - 1) / cell->Xsize, down = (h + cell->Ysize - 1) / cell->Ysize;
  VipsImage *band, *ink, *tiled, *mask, *result;
  if (vips_extract_band(cell, &band, 0, NULL) || vips_moreeq_const1(band, &ink, 1, NULL) ||
      vips_replicate(ink, &tiled, across, down, NULL) || vips_crop(tiled, &mask, 0, 0, w, h, NULL))
    vips_error_exit(NULL);
  VipsImage* zero;
  if (vips_black(&zero, w, h, "bands", photo->Bands, NULL) || vips_cast_uchar(zero, &band, NULL) ||
      vips_ifthenelse(mask, photo, band, &result, NULL))
    vips_error_exit(NULL);
  if (vips_pngsave(result, argv[3], "compression", 6, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, NULL))
    vips_error_exit(NULL);
  vips_shutdown();
  return 0;
}
