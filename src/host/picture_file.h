// The picture as a file: F12 in the window writes what it shows as a PNG at
// 4:3, 1600 x 1200, each of the 320 x 200 pixels 5 wide and 6 high, into the
// user's pictures folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kPictureFileWidth = 1600;
constexpr int kPictureFileHeight = 1200;

// 1600 x 1200 RGB from 320 x 200 RGB, nearest neighbour.
std::vector<uint8_t> picture_at_four_by_three(const uint8_t* rgb320x200);
// Where pictures go: the folder `xdg-user-dir PICTURES` names, when it
// exists, else the current folder.
std::string pictures_folder();
// Writes the 320 x 200 RGB picture into `folder` as amour-DATE-TIME.png
// (with -2, -3... rather than over a file that exists); its path, or empty
// with the reason in *why.
std::string write_picture_file(const uint8_t* rgb320x200, const std::string& folder, std::string* why);
