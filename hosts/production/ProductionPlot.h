#pragma once

// The production host's plot: a cutter setup on a serial port bound to the test plotter (a child
// process holding a pseudo terminal), a cut file dropped into its hot folder, followed as a job to
// the plotter, whose drawing is written as "plot.png".

#include <functional>
#include <string>

// `loop(done, limitMs)` runs the host's message loop until done() holds (false after the limit);
// `say` logs a line. True when the job reached the plotter and the picture was written.
bool vxRunPlotterJob(const std::function<bool(const std::function<bool()>&, unsigned)>& loop,
                     const std::function<void(const std::string&)>& say);

// Writes the sample sign as a cut file at `path`: a frame with rounded corners around the letters
// "VX", two copies half an inch apart. False when the file cannot be written.
bool vxWriteSampleSign(const std::string& path);
