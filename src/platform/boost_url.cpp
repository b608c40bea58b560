// Boost.URL's compiled part, once for the whole program (Debian ships it header-only).
#include <boost/url/src.hpp>
