int dummy_sim;
