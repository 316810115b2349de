// The AVX2 factorisation's schedules side by side on the rating (forms.cpp).
#pragma once

int forms(int rounds);
