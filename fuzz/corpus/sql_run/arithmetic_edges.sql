SELECT N * N, N + 2147483647, L - 1, L / -1, K * K, H - H, Y - 5, 100 - Y FROM T, U;
SELECT N / 0 FROM T;
SELECT F / 0.0, C * 3, C + N FROM T, U
