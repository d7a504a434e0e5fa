#include "values/render.hpp"
